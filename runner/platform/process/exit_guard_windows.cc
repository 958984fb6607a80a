// The C runtime of Windows does not tell exit handlers the status, so the guard
// sits in front of exit itself: every reference to exit in the executable is
// routed here at link time.
#include <io.h>
#include <stdlib.h>

#include <atomic>

#include "runner/exit_status.h"
#include "runner/platform/process/exit_guard.h"

namespace runner::platform {
namespace {

std::atomic<bool> guard_on{false};

}  // namespace

void SetExitZeroGuard(bool on) { guard_on.store(on); }

}  // namespace runner::platform

extern "C" [[noreturn]] void __real_exit(int status);
extern "C" [[noreturn]] void __wrap_exit(int status) {
  if (status == 0 && runner::platform::guard_on.load()) {
    static constexpr char kMessage[] = "panic: unexpected call to exit(0) during a test\n";
    int ignored = _write(2, kMessage, sizeof kMessage - 1);
    (void)ignored;
    _exit(runner::kExitCrash);
  }
  __real_exit(status);
}
