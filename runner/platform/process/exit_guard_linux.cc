// Every reference to exit and quick_exit in the executable's own objects is
// routed here at link time (the runner's link options), so the hook runs
// before any exit handler or destructor does.
#include <stdlib.h>
#include <unistd.h>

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
  ssize_t ignored = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  (void)ignored;
  _exit(kExitCrash);
}

}  // namespace runner::platform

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
