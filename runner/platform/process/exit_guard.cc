// What every system's stand-in for exit shares: the guard of exit(0) and the
// hook that the end of a run registers.
#include "runner/platform/process/exit_guard.h"

#include <atomic>

#include "runner/exit_status.h"
#include "runner/platform/process/raw_io.h"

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
  WriteRaw(RawStream::kError, "panic: unexpected call to exit(0) during a test\n");
  EndProcessNow(kExitCrash);
}

}  // namespace runner::platform
