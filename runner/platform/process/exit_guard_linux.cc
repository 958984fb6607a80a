// Every reference to exit and quick_exit in the executable's own objects is
// routed here at link time (the runner's link options), so the guard and the
// hook run before any exit handler or destructor does.
#include "runner/platform/process/exit_guard.h"

extern "C" [[noreturn]] void __real_exit(int status);
extern "C" [[noreturn]] void __wrap_exit(int status) {
  runner::platform::BeforeExitCall(status);
  __real_exit(status);
}

extern "C" [[noreturn]] void __real_quick_exit(int status);
extern "C" [[noreturn]] void __wrap_quick_exit(int status) {
  runner::platform::BeforeExitCall(status);
  __real_quick_exit(status);
}
