// Every status the process ends with.
#pragma once

namespace runner {

// Everything selected passed.
inline constexpr int kExitPass = 0;
// A test or benchmark failed, or a selection pattern or processor list is bad.
inline constexpr int kExitFail = 1;
// Any other error on the command line or with the run's files.
inline constexpr int kExitError = 2;
// A routine aborted or the time limit ran out.
inline constexpr int kExitCrash = 2;

}  // namespace runner
