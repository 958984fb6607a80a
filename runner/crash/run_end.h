// The end of a run, owned by one object. Five things can end a run: a routine
// that aborts (a fault), the time limit, the run's normal end, code under test
// that asks to end the process, and the reporting itself failing. Whichever
// comes first holds the end; the others stand still, so that a report is never
// two reports and never followed by a passing line. Its states and the events
// that move it stand in one table (end_states.h).
//
// The thread that faults only records what it saw and wakes the reporter: a
// healthy thread (the main thread while it only waits, else a thread of its
// own) does what is unsafe in a handler (naming frames, formatting, writing).
// Should the reporter fault in turn, or not finish in time, the report is
// finished from what was captured, without names, and says that it was cut
// short. Every wait has a deadline; the process ends once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "runner/platform/fault/thread_registry.h"

namespace runner::crash {

// What a run hands to its end.
struct RunEndSettings {
  // The time limit of the tests, and the text the panic line shows it in
  // (10m0s, 300ms). Zero or less: none.
  int64_t limit_ns = 0;
  std::string limit_text;
  // Finishes the run's files after a crash report or the time-out's.
  std::function<void()> finish_files;
  // The main thread will be busy on its own (writing files, profiling), so it
  // cannot stand in for the reporter: the reporter gets a thread at once.
  bool busy_main_thread = false;
};

// The guard that a run holds for its end while it runs routines: installs the
// capture of faults (once), arms the time limit, and lends the end the run's
// files. Make it on the main thread.
class RunEnd {
 public:
  explicit RunEnd(RunEndSettings settings);
  ~RunEnd();
  RunEnd(const RunEnd&) = delete;
  RunEnd& operator=(const RunEnd&) = delete;

  // The tests are over: the limit stops. A limit that passed before this call
  // is a time-out all the same, whatever the timer thread's timing: then this
  // call never returns.
  void StopLimit();

  // The run's normal end. Faults on their way are waited for first, and one
  // of them is reported in place of the verdict (the call never returns).
  // Otherwise `verdict` writes the summary and finishes the files, and its
  // status is returned. A fault that comes after is reported before the
  // process ends (EndProcess).
  int End(const std::function<int()>& verdict);

 private:
  struct Limit;
  Limit* limit_;
};

// Installs the capture of faults and names the calling thread "main"; later
// calls do nothing. RunEnd does it; a program that calls routines without a
// run (a fixture) may do it itself.
void InstallRunEnd();

// The main thread is about to do something long other than waiting for a
// test (benchmarks): the reporter gets a thread of its own.
void NeedReporterThread();

// For the thread that runs a top-level test: call first thing on it. From
// then on the main thread can count it among the threads gone for good (after
// its thread-local objects), however it ends.
void WatchTestThread();
// How many watched threads are gone so far.
uint64_t TestThreadsGone();

// For the main thread while it waits for test threads: returns once `done()`
// holds, standing in for the reporter meanwhile when it may (a fault is then
// reported here, and the call never returns). Whoever changes what `done`
// reads calls WakeTestWaiter after; a watched thread that ends does.
void AwaitTestThreads(const std::function<bool()>& done);
void WakeTestWaiter();

// Ends the process with `status` (2 when a fault came meanwhile, reported
// first). For the holder of the normal end, and for a program that never
// made a RunEnd.
[[noreturn]] void EndProcess(int status);

// Standard output lost part of the report: the status is 2.
void NoteOutputLost();

// The time-out's report, for the timer of a time limit when it passes, on its
// thread: the panic line, every registered thread's stack, then the files
// (`finish_files`), and the process ends with status 2. Should that not be
// done in time, or should the timer fault, the rest is written without names,
// with a note. When the end is someone else's, the timer stands still.
[[noreturn]] void ReportTimeout(const std::string& limit_text,
                                const std::function<void()>& finish_files);

// Whether the calling thread must stand still because the end is someone
// else's: the report's writers ask before every write, so that nothing they
// print follows or contradicts the report that ends the process. Parks then.
void StandStillIfEndingElsewhere();

// The points of the run's end at which a hook is called, for tests that must
// make something happen at one of them exactly: as the normal end is about to
// claim the process, as the holder of the claim is about to end it, and as a
// thread is about to take a fault's report.
enum class EndPoint : uint8_t { kBeforeClaim, kBeforeExit, kBeforeReport };
void SetRunEndHook(void (*hook)(EndPoint));

}  // namespace runner::crash
