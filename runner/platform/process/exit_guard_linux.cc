#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "runner/exit_status.h"
#include "runner/platform/process/exit_guard.h"

namespace runner::platform {
namespace {

std::atomic<bool> guard_on{false};

// glibc hands exit's status to on_exit handlers, which is what lets the guard
// tell exit(0) from other statuses.
void OnExit(int status, void*) {
  if (status != 0 || !guard_on.load()) return;
  static constexpr char kMessage[] = "panic: unexpected call to exit(0) during a test\n";
  ssize_t ignored = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  (void)ignored;
  _exit(kExitCrash);
}

}  // namespace

void SetExitZeroGuard(bool on) {
  static std::once_flag registered;
  if (on) std::call_once(registered, [] { on_exit(OnExit, nullptr); });
  guard_on.store(on);
}

}  // namespace runner::platform
