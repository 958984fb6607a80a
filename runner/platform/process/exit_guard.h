// Calls of exit and quick_exit by code under test pass through the runner
// first: while a report holds the end of the process they must wait for it,
// and while the guard is on, exit(0) is a fatal failure rather than a way for a
// test to pass by leaving early. The calls are rerouted at link time.
#pragma once

namespace runner::platform {

void SetExitZeroGuard(bool on);

// Called on the thread that asks to end the process, before anything of the
// ending runs; `zero_guarded` when the status is 0 and the guard is on. It
// may not return (the end is another's, or the call becomes a panic); when it
// returns, the process ends as asked. Without a hook, a guarded exit(0) ends
// with the guard's panic and status 2, and every other call goes on.
using ExitCallHook = void (*)(int status, bool zero_guarded);
void SetExitCallHook(ExitCallHook hook);

// For each system's stand-in for exit: the guard, then the hook. Returns when
// the process may end as asked.
void BeforeExitCall(int status);

}  // namespace runner::platform
