// The crash reporter: turns a captured fault into the crash report and ends the
// process with status 2. The thread that faults only claims the end and wakes
// the reporter, a healthy thread (the main thread while it only waits, else a
// thread of its own), which does what is unsafe in a handler (naming frames,
// formatting, writing). Should the reporter fault in
// turn, or not finish in time, the report is finished from what was captured,
// without names, and says that it was cut short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "runner/platform/fault/thread_registry.h"

namespace runner::crash {

// Registers the calling thread as "main" and installs the capture of faults.
// Call once at start-up, on the main thread, before any routine runs; later
// calls do nothing. Until StartReporterThread, the main thread stands in for
// the reporter whenever it waits for a test's thread (AwaitTestThreadEnd) or
// ends the run, and a fault on the main thread itself is reported there.
void InstallCrashReporting();

// Starts the reporter's own thread, for the rest of the run: call it, on the
// main thread, before the main thread does anything long other than waiting
// for a test (benchmarks, a time limit, the files). Later calls do nothing.
void StartReporterThread();

// The test's thread calls TestThreadEnding as it ends, however it ends (from a
// destructor: a thread that exits or is cancelled unwinds through it). The main
// thread calls AwaitTestThreadEnd before joining it: while the main thread
// stands in for the reporter, it waits there, reporting a fault that comes
// meanwhile (and then never returns), and returns true once the test's thread
// is ending; otherwise it returns false at once.
void TestThreadEnding();
bool AwaitTestThreadEnd();

// The run's normal end: returns with the claim on the end of the process, or
// never, when a crash or the time limit has it. A fault that was already on
// its way when the end claimed is reported instead (status 2, nothing more of
// the run's report).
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

// While it lives, a crash report is followed by `finish`, on the reporter's
// thread: the run's files, finished as the time-out finishes them, once the
// report is out whole. Should that not be done within the reporter's patience,
// the process ends without them. One at a time; a second one does nothing.
class FilesAfterCrash {
 public:
  explicit FilesAfterCrash(std::function<void()> finish);
  ~FilesAfterCrash();
  FilesAfterCrash(const FilesAfterCrash&) = delete;
  FilesAfterCrash& operator=(const FilesAfterCrash&) = delete;

 private:
  const std::function<void()> finish_;
};

// The points of the run's end at which a hook is called, for tests that must
// make something happen at one of them exactly: as the normal end is about to
// claim the process, and as the holder of the claim is about to end it.
enum class EndPoint : uint8_t { kBeforeClaim, kBeforeExit };
void SetRunEndHook(void (*hook)(EndPoint));

}  // namespace runner::crash
