// Windows has no process CPU-time signal: a sampling thread wakes at the
// sampling rate and takes from each registered thread as many samples as the
// processor time it used since the last wake-up is worth, by suspending it and
// reading its counters (see SampleRegisteredThreads).
#include <windows.h>

#include <algorithm>
#include <thread>

#include "runner/platform/profile_timer.h"
#include "runner/platform/stack_trace_windows.h"

namespace runner::platform {
namespace {

std::thread sampler;
HANDLE stop_request = nullptr;

}  // namespace

bool StartProfileTimer(int hz, ProfileSampleSink sink, std::string& error) {
  if (hz <= 0 || sampler.joinable()) {
    error = "invalid sampling rate";
    return false;
  }
  stop_request = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (stop_request == nullptr) {
    error = "cannot create the sampler's event";
    return false;
  }
  const DWORD period_ms = static_cast<DWORD>(std::max(1, 1000 / hz));
  const uint64_t period_100ns = 10'000'000ull / static_cast<uint64_t>(hz);
  sampler = std::thread([period_ms, period_100ns, sink] {
    // The thread itself is not registered, so it never samples itself.
    while (WaitForSingleObject(stop_request, period_ms) == WAIT_TIMEOUT) {
      SampleRegisteredThreads(period_100ns, sink);
    }
  });
  return true;
}

void StopProfileTimer() {
  if (!sampler.joinable()) return;
  SetEvent(stop_request);
  sampler.join();
  CloseHandle(stop_request);
  stop_request = nullptr;
}

}  // namespace runner::platform
