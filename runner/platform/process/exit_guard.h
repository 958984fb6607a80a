// Turns a request from code under test to end the process with status 0 into a
// fatal failure while the guard is on, so a test cannot pass by exiting early.
#pragma once

namespace runner::platform {

void SetExitZeroGuard(bool on);

}  // namespace runner::platform
