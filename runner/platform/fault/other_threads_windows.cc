// Windows has no delivery window to close (see other_threads.h).
#include "runner/platform/fault/other_threads.h"

namespace runner::platform {

std::size_t AwaitOtherThreadsAnswer(int64_t) { return 0; }

void WakeAnswerWait() {}

}  // namespace runner::platform
