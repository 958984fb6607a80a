// The crash reporter: turns a captured fault into the crash report and ends the
// process with status 2. The thread that faults only claims the end and wakes
// the reporter, a thread made at start-up, which does what is unsafe in a
// handler (naming frames, formatting, writing). Should the reporter fault in
// turn, or not finish in time, the report is finished from what was captured,
// without names, and says that it was cut short.
#pragma once

#include <cstdint>

namespace runner::crash {

// Registers the calling thread as "main", starts the reporter and installs the
// capture of faults. Call once at start-up, on the main thread, before any
// routine runs; later calls do nothing.
void InstallCrashReporting();

// The run's normal end: returns with the claim on the end of the process, or
// never, when a crash or the time limit has it. A fault that was already on
// its way when the end claimed is reported instead (status 2, nothing more of
// the run's report).
void ClaimNormalEnd();

// Ends the process with `status`, for the holder of the claim (the normal end
// or the time-out). A fault that came while the run was ending normally is
// reported first, and the status is then 2.
[[noreturn]] void EndProcess(int status);

// The points of the run's end at which a hook is called, for tests that must
// make something happen at one of them exactly: as the normal end is about to
// claim the process, and as the holder of the claim is about to end it.
enum class EndPoint : uint8_t { kBeforeClaim, kBeforeExit };
void SetRunEndHook(void (*hook)(EndPoint));

}  // namespace runner::crash
