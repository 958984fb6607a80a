// The C runtime of Windows does not tell exit handlers the status, so the guard
// sits in front of exit itself: every reference to exit in the executable is
// routed here at link time.
#include "runner/platform/process/exit_guard.h"

extern "C" [[noreturn]] void __real_exit(int status);
extern "C" [[noreturn]] void __wrap_exit(int status) {
  runner::platform::BeforeExitCall(status);
  __real_exit(status);
}
