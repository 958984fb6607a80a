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
std::atomic<ExitCallHook> exit_hook{nullptr};

}  // namespace

void SetExitZeroGuard(bool on) { guard_on.store(on); }

void SetExitCallHook(ExitCallHook hook) { exit_hook.store(hook); }

void BeforeExitCall(int status) {
  const bool zero_guarded = status == 0 && guard_on.load();
  if (ExitCallHook hook = exit_hook.load()) {
    hook(status, zero_guarded);
    return;
  }
  if (!zero_guarded) return;
  static constexpr char kMessage[] = "panic: unexpected call to exit(0) during a test\n";
  int ignored = _write(2, kMessage, sizeof kMessage - 1);
  (void)ignored;
  _exit(runner::kExitCrash);
}

}  // namespace runner::platform

extern "C" [[noreturn]] void __real_exit(int status);
extern "C" [[noreturn]] void __wrap_exit(int status) {
  runner::platform::BeforeExitCall(status);
  __real_exit(status);
}
