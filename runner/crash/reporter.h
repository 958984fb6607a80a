// The crash reporter: turns a captured fault into the crash report and ends the
// process with status 2. The thread that faults only claims the end and wakes
// the reporter, a thread made at start-up, which does what is unsafe in a
// handler (naming frames, formatting, writing). Should the reporter fault in
// turn, or not finish in time, the report is finished from what was captured,
// without names, and says that it was cut short.
#pragma once

#include <cstddef>
#include <string_view>

#include "runner/platform/fault/thread_registry.h"

namespace runner::crash {

// Registers the calling thread as "main", starts the reporter and installs the
// capture of faults. Call once at start-up, on the main thread, before any
// routine runs; later calls do nothing.
void InstallCrashReporting();

// The run's normal end: returns with the claim on the end of the process, or
// never, when a crash or the time limit has it.
void ClaimNormalEnd();

// Ends the process with `status`, for the holder of the claim (the normal end
// or the time-out). A fault that came while the run was ending normally is
// reported first, and the status is then 2.
[[noreturn]] void EndProcess(int status);

// The time-out's report after its panic line, under the same patience as a
// crash report's. The holder of the time-out's claim calls BeginTimeoutReport
// with the threads it captured, writes the trace of each in turn through
// WriteTimeoutThread, calls TimeoutTracesWritten, finishes the files, and ends
// through EndTimeoutReport. Should that not be done in time, or should the
// caller fault, the rest of the traces are written from `threads` without
// names, with a note that the report was cut short (or, once only the files
// were left, that they were not finished), and the process ends with status 2.
void BeginTimeoutReport(const platform::CapturedThread* threads, std::size_t count,
                        std::size_t left_out);
// Writes `text`, the trace of the next thread; parks when the report was cut
// short meanwhile.
void WriteTimeoutThread(std::string_view text);
void TimeoutTracesWritten();
[[noreturn]] void EndTimeoutReport();

}  // namespace runner::crash
