#include "runner/crash/reporter.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "runner/base/cold_storage.h"
#include "runner/crash/abort_report.h"
#include "runner/crash/fault_text.h"
#include "runner/crash/process_end.h"
#include "runner/crash/running_routine.h"
#include "runner/exit_status.h"
#include "runner/platform/fault/fault_capture.h"
#include "runner/platform/fault/symbol_names.h"
#include "runner/platform/fault/thread_registry.h"
#include "runner/platform/process/raw_io.h"

namespace runner::crash {
namespace {

using platform::FaultRecord;

// How long a faulting thread waits for the report before it writes what it
// has itself: the reporter may need a lock that a stopped thread holds (inside
// malloc, say).
constexpr int kReporterPatienceMs = 20'000;
constexpr int kPatienceStepMs = 100;

platform::Wakeup* report_request = nullptr;
std::atomic<FaultRecord*> reported{nullptr};
std::atomic<FaultRecord*> late_fault{nullptr};
std::atomic<uint64_t> reporter_thread{0};
std::atomic<bool> panic_written{false};
std::atomic<bool> cutting_short{false};
std::atomic<bool> report_done{false};
// In a forked child the reporter did not come along, and no thread is
// started there (most children exec at once, and a sanitizer forbids it):
// the faulting thread reports itself.
std::atomic<bool> reporter_gone{false};

// Until the reporter's thread is started, the main thread stands in for it:
// a plain run (no time limit, no files, no benchmarks) spends its time waiting
// for each test's thread, and a thread more costs every run's start and end
// (its creation, a flush of every processor at each change of the memory map
// while it lives, its end). The runner starts the thread before any phase in
// which the main thread does not wait: benchmarks, a time limit, the files.
// On Windows a test's thread can end without unwinding (ExitThread), which
// nothing would tell the waiting main thread, so there it starts at once.
#if defined(_WIN32)
constexpr bool kMainStandsIn = false;
#else
constexpr bool kMainStandsIn = true;
#endif
std::atomic<bool> reporter_started{false};
std::atomic<uint64_t> stand_in_thread{0};
std::atomic<bool> test_thread_ended{false};
// The stand-in's own wake-up (a fault, or the test's thread ending), apart
// from the reporter's, so that neither takes the other's: a routine may start
// the reporter's thread (by arming a time limit) while the main thread waits.
platform::Wakeup* stand_in_wakeup = nullptr;
// Whoever begins the report first makes it, the stand-in or the reporter.
std::atomic<bool> report_taken{false};

// The time-out's report, once its panic line is out: what the reporter needs
// to finish it without names.
enum TimeoutStage : int { kNoTimeout, kTraces, kWriting, kFiles, kEnding, kTimeoutCut };
std::atomic<int> timeout_stage{kNoTimeout};
const platform::CapturedThread* timeout_threads = nullptr;
std::size_t timeout_count = 0;
std::size_t timeout_left_out = 0;
std::atomic<std::size_t> timeout_written{0};

// Ends a report whose last line, a note, stands in `text`: names `own`, the
// fault that stopped the report, if any, then writes the note and ends the
// process.
[[noreturn]] void EndWithNote(RawText& text, FaultRecord* own) {
  if (own != nullptr) {
    text.Add(" (");
    AddFaultName(text, *own);
    text.Add(")");
  }
  text.Add("\n");
  platform::WriteRaw(platform::RawStream::kError, text.view());
  platform::EndProcessNow(kExitCrash);
}

// Ends the time-out's report, reached at `stage`, with what was captured:
// the threads not yet written, without names, and a note saying why. `own`
// is the fault that stopped it, if any.
[[noreturn]] void CutTimeoutShort(int stage, FaultRecord* own) {
  RUNNER_COLD_STORAGE static RawText text;
  if (stage == kTraces || stage == kWriting) {
    for (std::size_t i = timeout_written.load(); i < timeout_count; ++i) {
      text.Clear();
      AddRawTimeoutThread(text, timeout_threads[i]);
      platform::WriteRaw(platform::RawStream::kError, text.view());
    }
    text.Clear();
    // Past the last thread, the note of those left out was written as well.
    if (timeout_left_out > 0 && timeout_written.load() <= timeout_count) {
      AddThreadsLeftOut(text, timeout_left_out);
    }
    text.Add("...report cut short: ");
    text.Add(own != nullptr ? "fatal error while reporting the time-out"
                            : "the report did not finish in time");
  } else {
    text.Clear();
    text.Add("...files not finished: ");
    text.Add(own != nullptr ? "fatal error while finishing them" : "they did not finish in time");
  }
  EndWithNote(text, own);
}

// Faults that reached OnFault; beside the captures begun, it tells whether a
// fault is still on its way.
std::atomic<int> faults_arrived{0};
std::atomic<void (*)(EndPoint)> run_end_hook{nullptr};

// What finishes the run's files after a report. The reporter takes it over by
// putting `files_taken` in its place; its owner then no longer frees it.
const std::function<void()> files_taken;
std::atomic<const std::function<void()>*> files_finisher{nullptr};

constexpr char kFilesNotFinished[] = "...files not finished: they did not finish in time\n";

// Ends the report with what is known, without names. `original` is the fault
// being reported, if any, and `own` the fault that stopped its report, if any.
[[noreturn]] void CutShort(FaultRecord* original, const char* why, FaultRecord* own) {
  // A fault while cutting short leaves nothing more that could be said.
  if (cutting_short.exchange(true)) platform::EndProcessNow(kExitCrash);
  if (original == nullptr && own != nullptr) {
    const int stage = timeout_stage.exchange(kTimeoutCut);
    if (stage != kNoTimeout) CutTimeoutShort(stage, own);
  }
  // Stacks that the capture left for the reporter to walk are walked here.
  if (original != nullptr) platform::CompleteFaultStack(*original);
  if (own != nullptr) platform::CompleteFaultStack(*own);
  RUNNER_COLD_STORAGE static RawText text;
  text.Clear();
  if (original != nullptr && !panic_written.load()) {
    AddRawReport(text, *original);
  } else if (original == nullptr && own != nullptr) {
    AddRawReport(text, *own);
    own = nullptr;  // it is the report
  }
  text.Add("...report cut short: ").Add(why);
  EndWithNote(text, own);
}

// Waits up to the patience for `done`; true if it came.
bool Await(const std::atomic<bool>& done) {
  for (int waited = 0; waited < kReporterPatienceMs && !done.load(); waited += kPatienceStepMs) {
    platform::SleepMilliseconds(kPatienceStepMs);
  }
  return done.load();
}

[[noreturn]] void WaitForReport(FaultRecord& record) {
  if (!Await(report_done)) CutShort(&record, "the report did not finish in time", nullptr);
  // The report is out whole; the files come after it, with the same patience,
  // and the reporter ends the process when they are done. A reporter stuck in
  // them (on a lock this thread held when it faulted, say) costs the files.
  const std::atomic<bool> never{false};
  Await(never);
  platform::WriteRaw(platform::RawStream::kError, kFilesNotFinished);
  platform::EndProcessNow(kExitCrash);
}

// The reporter's part in a time-out: it waits as long as a faulting thread
// waits for a crash report, then ends the report itself if it is not done.
[[noreturn]] void WatchTimeoutReport() {
  for (int waited = 0; waited < kReporterPatienceMs; waited += kPatienceStepMs) {
    platform::SleepMilliseconds(kPatienceStepMs);
    if (timeout_stage.load() == kEnding) platform::ParkForever();
  }
  // A trace being written is let finish, for a while, so that no thread is
  // written twice.
  for (int waited = 0;; waited += kPatienceStepMs) {
    int stage = timeout_stage.load();
    if (stage == kEnding || stage == kTimeoutCut) platform::ParkForever();
    if (stage != kWriting || waited >= kReporterPatienceMs / 10) {
      if (timeout_stage.compare_exchange_strong(stage, kTimeoutCut)) {
        if (cutting_short.exchange(true)) platform::ParkForever();
        CutTimeoutShort(stage, nullptr);
      }
      continue;
    }
    platform::SleepMilliseconds(kPatienceStepMs);
  }
}

void MakeReport(FaultRecord& record);

// The report of `record`, made by the calling thread unless another began it.
void Report(FaultRecord& record) {
  if (report_taken.exchange(true)) platform::ParkForever();
  MakeReport(record);
}

// With no reporter, the faulting thread reports, as the reporter would: a
// fault of its own meanwhile cuts the report short, and so does an alarm
// in place of the patience of the thread that would have waited.
[[noreturn]] void ReportHere(FaultRecord& record) {
  reporter_thread.store(record.thread_id);
  platform::CallAfterSeconds(kReporterPatienceMs / 1000, [] {
    if (report_done.load()) return;
    CutShort(reported.load(), "the report did not finish in time", nullptr);
  });
  Report(record);
  platform::EndProcessNow(kExitCrash);
}

// Where every captured fault goes, on the thread that faulted.
[[noreturn]] void OnFault(FaultRecord& record) {
  faults_arrived.fetch_add(1);
  if (record.thread_id == reporter_thread.load()) {
    CutShort(reported.load(), "fatal error while reporting", &record);
  }
  const EndClaim claim = ClaimProcessEnd(EndReason::kFault);
  if (claim.won && claim.reason == EndReason::kFault && reported.load() == nullptr) {
    reported.store(&record);
    if (reporter_gone.load()) ReportHere(record);
    // The stand-in cannot report its own fault.
    if (!reporter_started.load() && record.thread_id == stand_in_thread.load()) {
      ReportHere(record);
    }
    report_request->Post();
    if (stand_in_wakeup != nullptr) stand_in_wakeup->Post();
    WaitForReport(record);
  }
  if (claim.won) {
    // This thread was ending the process itself when it faulted.
    if (claim.reason == EndReason::kFault) {
      CutShort(reported.load(), "fatal error while reporting", &record);
    }
    CutShort(nullptr,
             claim.reason == EndReason::kTimeout ? "fatal error while reporting the time-out"
                                                 : "fatal error while ending the run",
             &record);
  }
  if (claim.reason == EndReason::kNormal) {
    // The run is ending normally: it reports this fault before it ends.
    FaultRecord* none = nullptr;
    if (late_fault.compare_exchange_strong(none, &record)) WaitForReport(record);
  }
  platform::ParkForever();
}

// The stand-in takes the reporter's part for a fault that `reported` holds
// (or will: its thread claims the end first, then posts the request).
[[noreturn]] void ReportInStandIn() {
  FaultRecord* record = nullptr;
  while ((record = reported.load()) == nullptr) stand_in_wakeup->Wait();
  if (report_taken.exchange(true)) platform::ParkForever();
  reporter_thread.store(platform::CurrentThreadId());
  MakeReport(*record);
  platform::EndProcessNow(kExitCrash);
}

bool StandsIn() { return kMainStandsIn && !reporter_started.load(); }

void MakeReport(FaultRecord& record) {
  platform::CompleteFaultStack(record);
  std::string thread_name = record.thread_name;
  // The test's line goes out before the slow part, naming the frames, so it
  // is seen even if that fails.
  if (const RoutineRecord* routine = TakeRunningRoutine()) {
    // A benchmark runs on the main thread; its report names the benchmark.
    if (routine->thread_id == record.thread_id) thread_name = routine->name;
    std::string lines = routine->source != nullptr ? routine->source->FailureLines() : "";
    if (!lines.empty()) platform::WriteStandardOutput(lines);
  }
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
  RUNNER_COLD_STORAGE static RawText error;
  AddFaultError(error, record);
  const std::string report = AbortReport(error.view(), thread);
  panic_written.store(true);
  platform::WriteStandardError(report);
  report_done.store(true);
  // Only now, so that nothing of the report can be lost to them: the files.
  const std::function<void()>* finish = files_finisher.exchange(&files_taken);
  if (finish != nullptr && finish != &files_taken) (*finish)();
  platform::EndProcessNow(kExitCrash);
}

// A fault whose capture began before the end of the run claimed the process
// would have been a report, had its capture been quicker: the end waits for it
// to arrive, and the reporter reports it instead of the end going on.
void YieldToFaultsOnTheirWay() {
  for (int waited = 0; platform::FaultsBegun() > faults_arrived.load(); ++waited) {
    if (waited == kReporterPatienceMs) {
      CutShort(nullptr, "a fault was not captured in time", nullptr);
    }
    platform::SleepMilliseconds(1);
  }
  if (FaultRecord* late = late_fault.load()) {
    reported.store(late);
    report_request->Post();
    if (StandsIn()) ReportInStandIn();
    platform::ParkForever();
  }
}

void CallRunEndHook(EndPoint point) {
  if (void (*hook)(EndPoint) = run_end_hook.load()) hook(point);
}

// The caller waits for the reporter no longer than naming it takes (nothing on
// Linux): its setting up runs beside the rest of the start. A fault before it
// is ready is not lost, since the request waits in report_request; and no
// fault can be the reporter's own before it has stored its id, since it has
// not begun to report.
void StartReporter() {
  // Not in the time-out's traces: it only waits.
  platform::StartRunnerThread("reporter", platform::Traced::kNo, [] {
    reporter_thread.store(platform::CurrentThreadId());
    // A request may find nothing left to do: the main thread, standing in,
    // may have answered it.
    for (;;) {
      report_request->Wait();
      if (timeout_stage.load() != kNoTimeout) WatchTimeoutReport();
      if (FaultRecord* record = reported.load()) Report(*record);
    }
  }).detach();
}

}  // namespace

void InstallCrashReporting() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The main thread stays registered until the process ends, whichever
    // thread ends it: never destroyed, but held, so that a leak checker at
    // exit does not count it as lost.
    static const auto* main_registration = new platform::ThreadRegistration("main");
    (void)main_registration;
    report_request = new platform::Wakeup;
    if (kMainStandsIn) stand_in_wakeup = new platform::Wakeup;
    stand_in_thread.store(platform::CurrentThreadId());
    if (!kMainStandsIn) StartReporterThread();
    platform::InstallFaultCapture(OnFault);
    platform::OnForkedChild([] { reporter_gone.store(true); });
  });
}

void StartReporterThread() {
  if (report_request == nullptr || reporter_started.exchange(true)) return;
  StartReporter();
}

void TestThreadEnding() {
  test_thread_ended.store(true);
  if (stand_in_wakeup != nullptr) stand_in_wakeup->Post();
}

bool AwaitTestThreadEnd() {
  if (!StandsIn()) return false;
  // Should the reporter's thread start meanwhile, both may wake for a fault;
  // the first to begin the report makes it.
  while (!test_thread_ended.exchange(false)) {
    stand_in_wakeup->Wait();
    if (reported.load() != nullptr) ReportInStandIn();
  }
  return true;
}

void ClaimNormalEnd() {
  CallRunEndHook(EndPoint::kBeforeClaim);
  if (!ClaimProcessEnd(EndReason::kNormal).won) {
    // A fault has it (a time-out always has the reporter's thread).
    if (StandsIn()) ReportInStandIn();
    platform::ParkForever();
  }
  YieldToFaultsOnTheirWay();
}

void EndProcess(int status) {
  CallRunEndHook(EndPoint::kBeforeExit);
  YieldToFaultsOnTheirWay();
  platform::FlushStandardStreamsIfFree();
  platform::EndProcessNow(status);
}

FilesAfterCrash::FilesAfterCrash(std::function<void()> finish) : finish_(std::move(finish)) {
  const std::function<void()>* none = nullptr;
  files_finisher.compare_exchange_strong(none, &finish_);
}

FilesAfterCrash::~FilesAfterCrash() {
  const std::function<void()>* mine = &finish_;
  if (files_finisher.compare_exchange_strong(mine, nullptr)) return;
  // The reporter has it, and may be running it still: it ends the process.
  if (mine == &files_taken) platform::ParkForever();
}

void SetRunEndHook(void (*hook)(EndPoint)) { run_end_hook.store(hook); }

}  // namespace runner::crash

namespace runner::crash {

void BeginTimeoutReport(const platform::CapturedThread* threads, std::size_t count,
                        std::size_t left_out) {
  timeout_threads = threads;
  timeout_count = count;
  timeout_left_out = left_out;
  timeout_stage.store(kTraces);
  report_request->Post();
}

void WriteTimeoutThread(std::string_view text) {
  int stage = kTraces;
  if (!timeout_stage.compare_exchange_strong(stage, kWriting)) platform::ParkForever();
  platform::WriteRaw(platform::RawStream::kError, text);
  timeout_written.fetch_add(1);
  stage = kWriting;
  if (!timeout_stage.compare_exchange_strong(stage, kTraces)) platform::ParkForever();
}

void TimeoutTracesWritten() {
  RUNNER_COLD_STORAGE static RawText text;
  if (timeout_left_out > 0) {
    text.Clear();
    AddThreadsLeftOut(text, timeout_left_out);
    WriteTimeoutThread(text.view());
  }
  int stage = kTraces;
  if (!timeout_stage.compare_exchange_strong(stage, kFiles)) platform::ParkForever();
}

void EndTimeoutReport() {
  int stage = kFiles;
  if (!timeout_stage.compare_exchange_strong(stage, kEnding)) platform::ParkForever();
  EndProcess(kExitCrash);
}

}  // namespace runner::crash
