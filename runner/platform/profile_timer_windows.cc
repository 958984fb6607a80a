// Windows has no process CPU-time signal; sampling there would need a thread
// that suspends the others in turn. Until that exists, a CPU profile cannot
// start, which the run reports and goes on.
#include "runner/platform/profile_timer.h"

namespace runner::platform {

bool StartProfileTimer(int, ProfileSampleSink, std::string& error) {
  error = "CPU sampling is not available on this system";
  return false;
}

void StopProfileTimer() {}

}  // namespace runner::platform
