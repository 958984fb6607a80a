#include "runner/crash/run_end.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runner/base/clock.h"
#include "runner/base/cold_storage.h"
#include "runner/crash/abort_report.h"
#include "runner/crash/end_states.h"
#include "runner/crash/fault_text.h"
#include "runner/crash/running_routine.h"
#include "runner/crash/timeout.h"
#include "runner/exit_status.h"
#include "runner/platform/fault/fault_capture.h"
#include "runner/platform/fault/other_threads.h"
#include "runner/platform/fault/symbol_names.h"
#include "runner/platform/fault/thread_registry.h"
#include "runner/platform/process/exit_guard.h"
#include "runner/platform/process/raw_io.h"

namespace runner::crash {
namespace {

using platform::FaultRecord;

// How long a thread waits for a report before it writes what it has itself:
// the reporter may need a lock that a stopped thread holds (inside malloc,
// say). The same patience covers the files after a report.
constexpr int kReportPatienceMs = 20'000;
constexpr int kPatienceStepMs = 100;
// How long a fault's capture may take before a healthy thread reports it from
// what it holds: a description that blocks, a stack that cannot be walked.
constexpr int kCapturePatienceMs = 2'000;
// How long the end of a run waits for the other threads to say that no fault
// of theirs is on its way.
constexpr int64_t kAnswerWaitNs = 1'000'000'000;

// Until the reporter's thread is started, the main thread stands in for it:
// a plain run (no time limit, no files, no benchmarks) spends its time waiting
// for each test's thread, and a thread more costs every run's start and end
// (its creation, a flush of every processor at each change of the memory map
// while it lives, its end). On Windows a test's thread can end without
// unwinding (ExitThread), which nothing would tell the waiting main thread, so
// there the reporter's thread starts at once.
#if defined(_WIN32)
constexpr bool kMainStandsIn = false;
#else
constexpr bool kMainStandsIn = true;
#endif

// The time-out's traces are written one at a time; a watcher that ends the
// report meanwhile must not cut one in the middle nor write it twice.
enum class TraceWriter : uint8_t { kIdle, kWriting, kStopped };

// Everything the end of a run knows, in one place. Read from handlers: only
// atomics and storage set up before the first routine runs.
struct EndOfRun {
  std::atomic<EndState> state{EndState::kRunning};
  // The thread that acts for the holder of the end now: a fault there cannot
  // be reported by the same means, and cuts the report short.
  std::atomic<uint64_t> acting{0};
  std::atomic<bool> installed{false};

  // Faults: the one being reported, the first to arrive (reported once the
  // files are done when it came after the verdict), how many arrived (beside
  // the captures begun: whether one is on its way).
  std::atomic<FaultRecord*> reported{nullptr};
  std::atomic<FaultRecord*> kept{nullptr};
  std::atomic<int> faults_arrived{0};
  std::atomic<bool> report_taken{false};
  std::atomic<bool> panic_written{false};
  std::atomic<bool> report_done{false};

  // The reporter: its wake-up, its thread, and the main thread standing in.
  platform::Wakeup* report_request = nullptr;
  platform::Wakeup* stand_in_wakeup = nullptr;
  std::atomic<bool> reporter_started{false};
  std::atomic<uint64_t> reporter_thread{0};
  std::atomic<uint64_t> main_thread{0};
  std::atomic<uint64_t> test_threads_gone{0};
  // In a forked child the reporter did not come along, and no thread is
  // started there (most children exec at once, and a sanitizer forbids it):
  // the faulting thread reports itself.
  std::atomic<bool> reporter_gone{false};

  // The files after a report. The reporter takes the finisher over by
  // putting `files_taken` in its place; its owner then no longer frees it.
  std::atomic<const std::function<void()>*> files_finisher{nullptr};

  // The time-out's report, once its panic line is out.
  const platform::CapturedThread* timeout_threads = nullptr;
  std::size_t timeout_count = 0;
  std::size_t timeout_left_out = 0;
  std::atomic<std::size_t> timeout_written{0};
  std::atomic<TraceWriter> trace_writer{TraceWriter::kIdle};

  std::atomic<bool> output_lost{false};
  std::atomic<void (*)(EndPoint)> hook{nullptr};
};

constinit EndOfRun end;
const std::function<void()> files_taken;

struct Moved {
  EndState from;
  EndStep step;
};

// One step of the table, taken at once: the first thread to move the state
// holds what the new state stands for.
Moved Step(EndEvent event) {
  EndState from = end.state.load();
  for (;;) {
    const EndStep step = NextEndStep(from, event);
    if (step.next == from || end.state.compare_exchange_weak(from, step.next)) {
      return {from, step};
    }
  }
}

bool IsMe(const std::atomic<uint64_t>& thread) {
  return thread.load() == platform::CurrentThreadId();
}

bool StandsIn() { return kMainStandsIn && !end.reporter_started.load() && IsMe(end.main_thread); }

void CallHook(EndPoint point) {
  if (void (*hook)(EndPoint) = end.hook.load()) hook(point);
}

void WakeReporter() {
  if (end.report_request != nullptr) end.report_request->Post();
  if (end.stand_in_wakeup != nullptr) end.stand_in_wakeup->Post();
}

// Ends a report whose last line, a note, stands in `text`: names `own`, the
// fault that stopped the report, if any, then writes the note and ends.
[[noreturn]] void EndWithNote(RawText& text, const FaultRecord* own) {
  if (own != nullptr) {
    text.Add(" (");
    AddFaultName(text, *own);
    text.Add(")");
  }
  text.Add("\n");
  platform::WriteRaw(platform::RawStream::kError, text.view());
  platform::EndProcessNow(kExitCrash);
}

// The time-out's traces not yet written, without names.
void WriteRestOfTimeout(RawText& text) {
  for (std::size_t i = end.timeout_written.load(); i < end.timeout_count; ++i) {
    text.Clear();
    AddRawTimeoutThread(text, end.timeout_threads[i]);
    platform::WriteRaw(platform::RawStream::kError, text.view());
  }
  text.Clear();
  // Past the last thread, the note of those left out was written as well.
  if (end.timeout_left_out > 0 && end.timeout_written.load() <= end.timeout_count) {
    AddThreadsLeftOut(text, end.timeout_left_out);
  }
}

// The report that `from` was making ends with what was captured, and a note
// that says why: `own` is the fault that stopped it, if any.
[[noreturn]] void CutShort(EndState from, FaultRecord* own) {
  RUNNER_COLD_STORAGE static RawText text;
  text.Clear();
  FaultRecord* original = end.reported.load();
  if (original != nullptr) platform::CompleteFaultStack(*original);
  if (own != nullptr) platform::CompleteFaultStack(*own);
  switch (from) {
    case EndState::kTimeoutReport:
      WriteRestOfTimeout(text);
      text.Add("...report cut short: ");
      text.Add(own != nullptr ? "fatal error while reporting the time-out"
                              : "the report did not finish in time");
      break;
    case EndState::kFiles:
      text.Add("...files not finished: ");
      text.Add(own != nullptr ? "fatal error while finishing them" : "they did not finish in time");
      break;
    case EndState::kFaultReport:
      if (!end.panic_written.load()) AddRawReport(text, *original);
      text.Add("...report cut short: ");
      text.Add(own != nullptr ? "fatal error while reporting"
                              : "the report did not finish in time");
      break;
    default:
      // The run was ending: by its own fault, or waiting for one that never
      // came. What that one captured is all there is to say.
      if (own != nullptr) {
        AddRawReport(text, *own);
        text.Add("...report cut short: fatal error while ending the run");
        own = nullptr;  // it is the report
      } else {
        if (FaultRecord* stalled = platform::TakeStalledFault()) AddRawReport(text, *stalled);
        text.Add("...report cut short: a fault was not captured in time");
      }
  }
  EndWithNote(text, own);
}

// Waits up to the patience for `done`; true if it came.
bool Await(const std::atomic<bool>& done) {
  for (int waited = 0; waited < kReportPatienceMs && !done.load(); waited += kPatienceStepMs) {
    platform::SleepMilliseconds(kPatienceStepMs);
  }
  return done.load();
}

// The patience expired: the event goes through the table, and its action is
// this thread's.
[[noreturn]] void PatienceExpired() {
  const Moved moved = Step(EndEvent::kPatienceExpired);
  if (moved.step.action == EndAction::kCutShort) CutShort(moved.from, nullptr);
  if (moved.step.action == EndAction::kEndProcessAtOnce) platform::EndProcessNow(kExitCrash);
  platform::ParkForever();
}

// The faulting thread waits for its report, and then for the files, each
// under the patience; it ends the report itself when they do not come.
[[noreturn]] void WaitForReport() {
  if (!Await(end.report_done)) PatienceExpired();
  const std::atomic<bool> never{false};
  Await(never);
  // Still finishing the files: only if the state is kFiles does this cut
  // them short; a process ending meanwhile wins.
  PatienceExpired();
}

void FinishFiles() {
  const std::function<void()>* finish = end.files_finisher.exchange(&files_taken);
  if (finish != nullptr && finish != &files_taken) (*finish)();
}

// The records of the routines running, as the one report that ends the
// process took them.
RUNNER_COLD_STORAGE const RoutineRecord* running_records[kMaxRunningRoutines];

// A list of running tests is formed in fixed storage and handed on before
// that is full, so that no list is cut (the storage holds 16 KiB).
constexpr std::size_t kRunningTextHandedOn = 8 * 1024;

// The list of the tests running at `now_ns`, handed to `write` a few lines at
// a time.
template <typename Write>
void FormRunningTests(std::span<const RoutineRecord* const> running, std::size_t left_out,
                      int64_t now_ns, Write write) {
  RUNNER_COLD_STORAGE static RawText text;
  text.Clear();
  AddRunningTestsHead(text);
  for (const RoutineRecord* routine : running) {
    if (text.view().size() >= kRunningTextHandedOn) {
      write(text.view());
      text.Clear();
    }
    AddRunningTest(text, routine->name, now_ns - routine->start_ns);
  }
  if (left_out > 0) AddRunningTestsLeftOut(text, left_out);
  write(text.view());
}

// The report of `record`, on a healthy thread. Ends the process.
[[noreturn]] void MakeReport(FaultRecord& record) {
  end.acting.store(platform::CurrentThreadId());
  platform::CompleteFaultStack(record);
  std::string thread_name = record.thread_name;
  std::string lines;
  const TakenRoutines taken = TakeRunningRoutines(running_records);
  const int64_t now = MonotonicNanos();
  const std::span<const RoutineRecord* const> running(running_records, taken.count);
  // Standard output shows the lines of the routine that the faulting thread
  // belongs to.
  if (const RoutineRecord* owner = OwnerOf(running, record.thread_id, record.thread_name)) {
    // A benchmark runs on the main thread; its report names the benchmark.
    if (owner->thread_id == record.thread_id) thread_name = owner->name;
    lines = owner->source != nullptr ? owner->source->FailureLines() : "";
  }
  // The test's lines go out first, before the slow part, naming the frames,
  // so that they are seen even if that fails: unless standard output cannot
  // take them now (a reader that does not drain it), when they wait for it
  // until the report on standard error is out.
  bool lines_out = lines.empty() || platform::WriteStandardOutputWithin(lines, 0);
  ThreadTrace thread;
  thread.name = thread_name;
  thread.state = "aborted";
  platform::RawStack stack;
  stack.pcs.assign(record.pcs, record.pcs + record.depth);
  stack.first_exact = record.first_exact;
  stack.truncated = record.truncated;
  thread.frames = platform::SymbolizeStack(stack);
  if (record.drop_exception_frames) platform::DropExceptionMachinery(thread.frames);
  thread.truncated = record.truncated;
  thread.available = record.depth > 0;
  RUNNER_COLD_STORAGE static RawText error;
  error.Clear();
  AddFaultError(error, record);
  std::string report = AbortReport(error.view(), thread);
  // Side by side, any routine may be what the fault broke, and the thread
  // may be none's: the report names them all. A routine running alone has
  // been named by its lines, and its report stays as it always was.
  if (taken.count + taken.left_out > 1) {
    report += "\n";
    FormRunningTests(running, taken.left_out, now,
                     [&report](std::string_view text) { report.append(text); });
  }
  end.panic_written.store(true);
  platform::WriteStandardError(report);
  if (!lines_out) platform::WriteStandardOutputWithin(lines, kReportPatienceMs / 2);
  end.report_done.store(true);
  // Only now, so that nothing of the report can be lost to them: the files.
  if (Step(EndEvent::kReportWritten).step.action == EndAction::kFinishFiles) {
    FinishFiles();
    Step(EndEvent::kFilesFinished);
  }
  platform::EndProcessNow(kExitCrash);
}

// Takes the report of the fault that `reported` holds, once; a thread that
// finds it taken stands still.
[[noreturn]] void TakeReport() {
  CallHook(EndPoint::kBeforeReport);
  FaultRecord* record = end.reported.load();
  if (record == nullptr || end.report_taken.exchange(true)) platform::ParkForever();
  MakeReport(*record);
}

// With no reporter to wake, the calling thread reports, as the reporter would,
// from where it is (a handler, possibly): a fault of its own meanwhile cuts the
// report short, and so does an alarm in place of the patience of a thread that
// would have waited.
[[noreturn]] void ReportHere() {
  end.reporter_thread.store(platform::CurrentThreadId());
  platform::CallAfterSeconds(kReportPatienceMs / 1000, [] {
    if (!end.report_done.load()) PatienceExpired();
  });
  TakeReport();
}

// The stand-in waits for a fault's report to take; anyone else stands still.
[[noreturn]] void StandStill() {
  if (StandsIn()) {
    while (end.reported.load() == nullptr) end.stand_in_wakeup->Wait();
    TakeReport();
  }
  platform::ParkForever();
}

// A fault's report is to be made: by the reporter, by the main thread standing
// in, or, when neither can, here. The calling thread is the fault's, unless
// it reports a stalled capture on that thread's behalf.
[[noreturn]] void ReportFault(FaultRecord& record, bool on_behalf) {
  FaultRecord* none = nullptr;
  end.reported.compare_exchange_strong(none, &record);
  const bool own_thread_reports = on_behalf || end.reporter_gone.load() ||
                                  (!end.reporter_started.load() && IsMe(end.main_thread));
  if (own_thread_reports) ReportHere();
  WakeReporter();
  WaitForReport();
}

// What a fault that the table kept or reported makes the calling thread do.
[[noreturn]] void ActOnFault(FaultRecord& record, EndEvent event, bool on_behalf) {
  // Published before the step, so that whoever acts on the step finds a
  // fault to report; and counted as arrived only after it, so that the end,
  // waiting for faults on their way, finds the step taken.
  FaultRecord* none = nullptr;
  end.kept.compare_exchange_strong(none, &record);
  const Moved moved = Step(event);
  end.faults_arrived.fetch_add(1);
  switch (moved.step.action) {
    case EndAction::kReportFault:
      ReportFault(record, on_behalf);
    case EndAction::kKeepFault:
      WaitForReport();
    case EndAction::kCutShort:
      CutShort(moved.from, &record);
    case EndAction::kEndProcessAtOnce:
      platform::EndProcessNow(kExitCrash);
    default:
      StandStill();
  }
}

// Where every captured fault goes, on the thread that faulted.
[[noreturn]] void OnFault(FaultRecord& record) {
  EndEvent event = EndEvent::kFault;
  if (record.thread_id == end.acting.load() || record.thread_id == end.reporter_thread.load()) {
    event = EndEvent::kHolderFault;
  } else if (StandsIn() && !end.report_taken.load()) {
    // The main thread was to make any report: it makes this one, or the one
    // it had not begun yet.
    event = end.state.load() == EndState::kRunning ? EndEvent::kFault : EndEvent::kStandInFault;
  }
  ActOnFault(record, event, false);
}

// Called by the capture as a fault's capture begins: the reporter (or the
// stand-in) watches it from then on, should it never arrive.
void OnFaultBegun() { WakeReporter(); }

// A capture that has not arrived within its patience is reported from what
// it holds, by the calling thread, which is healthy (the call then never
// returns). Returns when there is none.
void ReportStalledFault() {
  FaultRecord* stalled = platform::TakeStalledFault();
  if (stalled == nullptr) return;
  ActOnFault(*stalled, EndEvent::kFault, true);
}

// Waits while faults are on their way: those already delivered to a thread
// that has not yet begun their capture too, as far as the system lets the
// other threads be asked. A capture that stalls is reported from what it
// holds; one that has nothing after the report's patience is cut short.
void AwaitFaultsOnTheirWay() {
  // A thread that answers had no fault delivered before the question was;
  // one that does not (it blocks every signal, or is in its fault handler)
  // costs the deadline at most, and nothing is asked when no other lives.
  platform::AwaitOtherThreadsAnswer(kAnswerWaitNs);
  int waited = 0;
  while (platform::FaultsBegun() > end.faults_arrived.load()) {
    if (waited == kCapturePatienceMs) ReportStalledFault();
    if (waited >= kReportPatienceMs) PatienceExpired();
    platform::SleepMilliseconds(1);
    ++waited;
  }
}

// The reporter's part in a time-out: it waits as long as a faulting thread
// waits for a crash report, then ends the report itself if it is not done.
[[noreturn]] void WatchTimeoutReport() {
  for (int waited = 0; waited < kReportPatienceMs; waited += kPatienceStepMs) {
    platform::SleepMilliseconds(kPatienceStepMs);
  }
  // A trace being written is let finish, for a while, so that no thread is
  // written twice.
  for (int waited = 0;; waited += kPatienceStepMs) {
    TraceWriter writer = end.trace_writer.load();
    if (writer != TraceWriter::kWriting || waited >= kReportPatienceMs / 10) {
      if (end.trace_writer.compare_exchange_strong(writer, TraceWriter::kStopped)) break;
      continue;
    }
    platform::SleepMilliseconds(kPatienceStepMs);
  }
  PatienceExpired();
}

// The reporter's thread. The caller waits for it no longer than registering
// it takes; a fault before it is ready is not lost, since the request waits in
// report_request; and no fault can be the reporter's own before it has stored
// its id, since it has not begun to report.
void StartReporter() {
  if (end.reporter_started.exchange(true)) return;
  // Not in the time-out's traces: it only waits.
  platform::StartRunnerThread("reporter", platform::Traced::kNo, [] {
    end.reporter_thread.store(platform::CurrentThreadId());
    for (;;) {
      end.report_request->Wait();
      if (end.state.load() == EndState::kTimeoutReport) WatchTimeoutReport();
      if (end.reported.load() != nullptr) TakeReport();
      // A capture on its way: reported from what it holds if it stalls.
      for (int waited = 0; platform::FaultsBegun() > end.faults_arrived.load();
           waited += kPatienceStepMs) {
        if (waited >= kCapturePatienceMs) ReportStalledFault();
        platform::SleepMilliseconds(kPatienceStepMs);
        if (end.reported.load() != nullptr) TakeReport();
      }
    }
  }).detach();
}

// What a call of exit or quick_exit by code under test waits for: the end is
// decided by the table, and the process ends as asked only if nobody else
// holds it and no fault is on its way.
void OnExitCall(int status, bool zero_guarded) {
  if (!end.installed.load()) {
    if (!zero_guarded) return;
  } else {
    const Moved moved = Step(EndEvent::kExitCall);
    if (moved.step.action != EndAction::kAwaitFaults) StandStill();
    end.acting.store(platform::CurrentThreadId());
    AwaitFaultsOnTheirWay();
    if (Step(EndEvent::kSettled).step.action != EndAction::kExitAsAsked) StandStill();
    if (!zero_guarded) return;
  }
  (void)status;
  static constexpr char kPanic[] = "panic: unexpected call to exit(0) during a test\n";
  platform::WriteRaw(platform::RawStream::kError, kPanic);
  platform::EndProcessNow(kExitCrash);
}

// The time-out's report, on the timer's thread.

bool ClaimForTimeout() {
  const Moved moved = Step(EndEvent::kTimeout);
  if (moved.step.action != EndAction::kReportTimeout) return false;
  end.acting.store(platform::CurrentThreadId());
  return true;
}

void BeginTimeoutReport(const platform::CapturedThread* threads, std::size_t count,
                        std::size_t left_out) {
  end.timeout_threads = threads;
  end.timeout_count = count;
  end.timeout_left_out = left_out;
  end.report_request->Post();
}

void WriteTimeoutThread(std::string_view text) {
  TraceWriter idle = TraceWriter::kIdle;
  if (!end.trace_writer.compare_exchange_strong(idle, TraceWriter::kWriting)) {
    platform::ParkForever();
  }
  platform::WriteRaw(platform::RawStream::kError, text);
  end.timeout_written.fetch_add(1);
  TraceWriter writing = TraceWriter::kWriting;
  if (!end.trace_writer.compare_exchange_strong(writing, TraceWriter::kIdle)) {
    platform::ParkForever();
  }
}

[[noreturn]] void TimeoutReportWritten(const std::function<void()>& finish_files) {
  RUNNER_COLD_STORAGE static RawText text;
  if (end.timeout_left_out > 0) {
    text.Clear();
    AddThreadsLeftOut(text, end.timeout_left_out);
    WriteTimeoutThread(text.view());
  }
  // The watcher may have stopped the traces just now: it ends the report.
  TraceWriter idle = TraceWriter::kIdle;
  if (!end.trace_writer.compare_exchange_strong(idle, TraceWriter::kStopped)) {
    platform::ParkForever();
  }
  if (Step(EndEvent::kReportWritten).step.action != EndAction::kFinishFiles) StandStill();
  if (finish_files) finish_files();
  if (Step(EndEvent::kFilesFinished).step.action != EndAction::kEndProcess) StandStill();
  platform::FlushStandardStreamsIfFree();
  platform::EndProcessNow(kExitCrash);
}

// Every thread is asked for its stack at once; one that does not answer in
// this time is reported without its stack rather than holding up the end.
constexpr int64_t kThreadAnswerNs = 2'000'000'000;

// The threads a time-out lists at most; a note counts the rest.
constexpr std::size_t kListedThreads = 1024;

// Filled once, by the one thread that holds the time-out's claim.
RUNNER_COLD_STORAGE platform::CapturedThread captured[kListedThreads];

// Names the frames of one captured thread. Threads that wait in the same
// place have the same counters: each stack is named once.
std::string NamedTrace(const platform::CapturedThread& thread,
                       std::map<std::vector<uintptr_t>, std::vector<platform::StackFrame>>& named) {
  ThreadTrace t;
  t.name = thread.name;
  t.available = thread.captured;
  t.truncated = thread.truncated;
  if (thread.captured) {
    platform::RawStack stack;
    stack.pcs.assign(thread.pcs, thread.pcs + thread.depth);
    stack.first_exact = thread.first_exact;
    stack.truncated = thread.truncated;
    // The first counter is read differently when it is exact.
    std::vector<uintptr_t> key = stack.pcs;
    key.push_back(thread.first_exact ? 1 : 0);
    auto [at, added] = named.try_emplace(std::move(key));
    if (added) at->second = platform::SymbolizeStack(stack);
    t.frames = at->second;
  }
  return "\n" + FormatThread(t);
}

// The allocator's lock may be held by a thread that never lets it go, so the
// verdict is formed and written without allocating, and so are the stacks
// taken; only then comes what allocates (naming frames, finishing the files),
// under the crash report's patience, with a report cut short, without names,
// when that does not finish. The files come last, after the whole report:
// whatever happens to them, the report is out.
[[noreturn]] void ReportTimeoutHere(const std::string& text_form,
                                    const std::function<void()>& finish_files) {
  // A routine that aborted first is being reported; that report ends the process.
  if (!ClaimForTimeout()) platform::ParkForever();
  RUNNER_COLD_STORAGE static RawText panic_line;
  AddTimeoutPanicLine(panic_line, text_form);
  platform::WriteStandardError(panic_line.view());
  // A time-out shows no test's result line: this list is what names them.
  const TakenRoutines taken = TakeRunningRoutines(running_records);
  if (taken.count + taken.left_out > 0) {
    FormRunningTests(
        std::span(running_records, taken.count), taken.left_out, MonotonicNanos(),
        [](std::string_view text) { platform::WriteRaw(platform::RawStream::kError, text); });
  }
  const std::size_t total =
      platform::CaptureRegisteredThreads(captured, kListedThreads, kThreadAnswerNs);
  const std::size_t count = std::min(total, kListedThreads);
  BeginTimeoutReport(captured, count, total - count);
  std::map<std::vector<uintptr_t>, std::vector<platform::StackFrame>> named;
  for (std::size_t i = 0; i < count; ++i) WriteTimeoutThread(NamedTrace(captured[i], named));
  TimeoutReportWritten(finish_files);
}

}  // namespace

struct RunEnd::Limit {
  Timeout timeout;
  std::string text;
  std::function<void()> finish_files;
};

void ReportTimeout(const std::string& limit_text, const std::function<void()>& finish_files) {
  ReportTimeoutHere(limit_text, finish_files);
}

void InstallRunEnd() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The main thread stays registered until the process ends, whichever
    // thread ends it: never destroyed, but held, so that a leak checker at
    // exit does not count it as lost.
    static const auto* main_registration = new platform::ThreadRegistration("main");
    (void)main_registration;
    end.report_request = new platform::Wakeup;
    // Also where the main thread waits for test threads when it cannot stand in.
    end.stand_in_wakeup = new platform::Wakeup;
    end.main_thread.store(platform::CurrentThreadId());
    if (!kMainStandsIn) StartReporter();
    platform::SetFaultBegunHook(OnFaultBegun);
    platform::InstallFaultCapture(OnFault);
    platform::OnForkedChild([] { end.reporter_gone.store(true); });
    platform::SetExitCallHook(OnExitCall);
    end.installed.store(true);
  });
}

void NeedReporterThread() {
  if (end.report_request != nullptr) StartReporter();
}

RunEnd::RunEnd(RunEndSettings settings) : limit_(new Limit) {
  InstallRunEnd();
  if (settings.busy_main_thread) NeedReporterThread();
  limit_->finish_files = std::move(settings.finish_files);
  const std::function<void()>* none = nullptr;
  end.files_finisher.compare_exchange_strong(none, &limit_->finish_files);
  if (settings.limit_ns > 0) {
    // The reporter's thread watches the time-out's report.
    NeedReporterThread();
    limit_->text = std::move(settings.limit_text);
    limit_->timeout.Arm(settings.limit_ns,
                        [limit = limit_] { ReportTimeout(limit->text, limit->finish_files); });
  }
}

RunEnd::~RunEnd() {
  StopLimit();
  const std::function<void()>* mine = &limit_->finish_files;
  if (!end.files_finisher.compare_exchange_strong(mine, nullptr) && mine == &files_taken) {
    // The reporter has the files, and may be running them still: it ends the
    // process.
    platform::ParkForever();
  }
  delete limit_;
}

void RunEnd::StopLimit() { limit_->timeout.Disarm(); }

int RunEnd::End(const std::function<int()>& verdict) {
  CallHook(EndPoint::kBeforeClaim);
  const Moved moved = Step(EndEvent::kNormalEnd);
  if (moved.step.action != EndAction::kAwaitFaults) StandStill();
  end.acting.store(platform::CurrentThreadId());
  AwaitFaultsOnTheirWay();
  if (Step(EndEvent::kSettled).step.action != EndAction::kWriteVerdict) StandStill();
  return verdict();
}

void WatchTestThread() {
  struct GoneTold {
    ~GoneTold() {
      end.test_threads_gone.fetch_add(1);
      WakeTestWaiter();
    }
  };
  // Made first on the thread, so destroyed after every thread-local object
  // that the test makes.
  thread_local GoneTold told;
  (void)told;
}

uint64_t TestThreadsGone() { return end.test_threads_gone.load(); }

void WakeTestWaiter() {
  if (end.stand_in_wakeup != nullptr) end.stand_in_wakeup->Post();
}

void AwaitTestThreads(const std::function<bool()>& done) {
  // Should the reporter's thread start meanwhile, both may wake for a fault;
  // the first to begin the report makes it.
  int stalled_ms = 0;
  while (!done()) {
    if (end.stand_in_wakeup == nullptr) {
      platform::SleepMilliseconds(1);
      continue;
    }
    if (!StandsIn()) {
      // Someone else reports: only the waiting is left.
      end.stand_in_wakeup->WaitFor(kPatienceStepMs);
      continue;
    }
    if (platform::FaultsBegun() > end.faults_arrived.load()) {
      if (stalled_ms >= kCapturePatienceMs) ReportStalledFault();
      end.stand_in_wakeup->WaitFor(kPatienceStepMs);
      stalled_ms += kPatienceStepMs;
    } else {
      stalled_ms = 0;
      end.stand_in_wakeup->Wait();
    }
    if (end.reported.load() != nullptr) TakeReport();
  }
}

void EndProcess(int status) {
  CallHook(EndPoint::kBeforeExit);
  if (end.installed.load()) {
    // A program that never ran a RunEnd ends its run here.
    if (end.state.load() == EndState::kRunning) {
      if (Step(EndEvent::kNormalEnd).step.action != EndAction::kAwaitFaults) StandStill();
      end.acting.store(platform::CurrentThreadId());
      AwaitFaultsOnTheirWay();
      if (Step(EndEvent::kSettled).step.action != EndAction::kWriteVerdict) StandStill();
    }
    AwaitFaultsOnTheirWay();
    const Moved moved = Step(EndEvent::kFilesFinished);
    if (moved.step.action == EndAction::kReportFault) {
      // A fault that came after the verdict: its report ends the process.
      if (FaultRecord* kept = end.kept.load()) {
        FaultRecord* none = nullptr;
        end.reported.compare_exchange_strong(none, kept);
        TakeReport();
      }
    }
    if (moved.step.action != EndAction::kEndProcess) StandStill();
    if (end.output_lost.load()) status = kExitError;
  }
  platform::FlushStandardStreamsIfFree();
  platform::EndProcessNow(status);
}

void NoteOutputLost() {
  if (Step(EndEvent::kOutputLost).step.action == EndAction::kMarkOutputLost) {
    end.output_lost.store(true);
  }
}

void StandStillIfEndingElsewhere() {
  if (end.state.load() != EndState::kRunning && !IsMe(end.acting)) StandStill();
}

void SetRunEndHook(void (*hook)(EndPoint)) { end.hook.store(hook); }

}  // namespace runner::crash
