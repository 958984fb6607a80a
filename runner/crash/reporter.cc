#include "runner/crash/reporter.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "runner/crash/abort_report.h"
#include "runner/crash/fault_text.h"
#include "runner/crash/process_end.h"
#include "runner/crash/running_routine.h"
#include "runner/exit_status.h"
#include "runner/platform/fault_capture.h"
#include "runner/platform/raw_io.h"
#include "runner/platform/symbol_names.h"
#include "runner/platform/thread_registry.h"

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
// Faults that reached OnFault; beside the captures begun, it tells whether a
// fault is still on its way.
std::atomic<int> faults_arrived{0};
std::atomic<void (*)(EndPoint)> run_end_hook{nullptr};

// What finishes the run's files after a report. The reporter takes it over by
// putting `files_taken` in its place; its owner then no longer frees it.
const std::function<void()> files_taken;
std::atomic<const std::function<void()>*> files_finisher{nullptr};

constexpr char kFilesNotFinished[] = "testing: files not finished in time after the crash report\n";

// Ends the report with what is known, without names. `original` is the fault
// being reported, if any, and `own` the fault that stopped its report, if any.
[[noreturn]] void CutShort(FaultRecord* original, const char* why, FaultRecord* own) {
  // A fault while cutting short leaves nothing more that could be said.
  if (cutting_short.exchange(true)) platform::EndProcessNow(kExitCrash);
  // Stacks that the capture left for the reporter to walk are walked here.
  if (original != nullptr) platform::CompleteFaultStack(*original);
  if (own != nullptr) platform::CompleteFaultStack(*own);
  static RawText text;
  text.Clear();
  if (original != nullptr && !panic_written.load()) {
    AddRawReport(text, *original);
  } else if (original == nullptr && own != nullptr) {
    AddRawReport(text, *own);
    own = nullptr;  // it is the report
  }
  text.Add("...report cut short: ").Add(why);
  if (own != nullptr) {
    text.Add(" (");
    AddFaultName(text, *own);
    text.Add(")");
  }
  text.Add("\n");
  platform::WriteRaw(platform::RawStream::kError, text.view());
  platform::EndProcessNow(kExitCrash);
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

// Where every captured fault goes, on the thread that faulted.
[[noreturn]] void OnFault(FaultRecord& record) {
  faults_arrived.fetch_add(1);
  if (record.thread_id == reporter_thread.load()) {
    CutShort(reported.load(), "fatal error while reporting", &record);
  }
  const EndClaim claim = ClaimProcessEnd(EndReason::kFault);
  if (claim.won && claim.reason == EndReason::kFault && reported.load() == nullptr) {
    reported.store(&record);
    report_request->Post();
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

void Report(FaultRecord& record) {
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
  static RawText error;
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
    report_request->Wait();
    Report(*reported.load());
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
    StartReporter();
    platform::InstallFaultCapture(OnFault);
  });
}

void ClaimNormalEnd() {
  CallRunEndHook(EndPoint::kBeforeClaim);
  if (!ClaimProcessEnd(EndReason::kNormal).won) platform::ParkForever();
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
