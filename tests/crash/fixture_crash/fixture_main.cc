// The crash fixture's entry. Its first argument names the routine to run; as a
// word without a dash it also ends the runner's option reading. The time-out
// cases arm the limit here, as the runner does for its command-line option.
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "runner/cli/duration_text.h"
#include "runner/crash/run_end.h"
#include "runner/crash/timeout.h"
#include "runner/platform/fault/fault_capture.h"
#include "runner/registry.h"
#include "runner/report/output.h"
#include "runner/run.h"
#include "runner/run/bench_phase.h"

namespace crash {
void TestThrow(runner::TestHandle& t);
void TestThrowInt(runner::TestHandle& t);
void TestNullDereference(runner::TestHandle& t);
void TestAbort(runner::TestHandle& t);
void TestDivideByZero(runner::TestHandle& t);
void TestStackOverflow(runner::TestHandle& t);
void TestHang(runner::TestHandle& t);
void TestCrashWhileTimerFires(runner::TestHandle& t);
void TestHangDeaf(runner::TestHandle& t);
void TestQuick(runner::TestHandle& t);
void TestHangWhileAllocatorLocked(runner::TestHandle& t);
void TestHangWithDeafThreads(runner::TestHandle& t);
void BenchmarkSegfault(runner::BenchmarkHandle& b);
// The crash table's routines run the fault that ChooseFault picked.
bool ChooseFault(std::string_view name);
void TestFaultHere(runner::TestHandle& t);
void TestFaultInJoinedThread(runner::TestHandle& t);
void TestFaultInDetachedThread(runner::TestHandle& t);
void TestFaultAndBreakTheReport(runner::TestHandle& t);
void TestFaultAfterManyThreads(runner::TestHandle& t);
void TestFaultInForkedChild(runner::TestHandle& t);
void TestFaultInTimerCallback(runner::TestHandle& t);
void TestFaultAsTheRunEnds(runner::TestHandle& t);
void TestFaultAfterTheRunEnded(runner::TestHandle& t);
void TestFaultDeliveredAsTheRunEnds(runner::TestHandle& t);
void TestEndThread(runner::TestHandle& t);
void TestFailThenEndThread(runner::TestHandle& t);
#ifndef _WIN32
void TestCancelled(runner::TestHandle& t);
#endif
void TestFaultThenExit0(runner::TestHandle& t);
void TestFaultThenExit1(runner::TestHandle& t);
void TestFaultInThreadLocalDestructor(runner::TestHandle& t);
void TestFaultThenMainFaults(runner::TestHandle& t);
#ifndef _WIN32
void TestFaultThenQuickExit0(runner::TestHandle& t);
void TestFaultWhileOutputFloods(runner::TestHandle& t);
#endif
void BenchmarkFault(runner::BenchmarkHandle& b);
void TestFaultInRawClone(runner::TestHandle& t);
void TestFaultWhileJoinedThreadEnds(runner::TestHandle& t);
void TestFaultInParallelTest(runner::TestHandle& t);
void TestFaultInParallelTestsThread(runner::TestHandle& t);
void TestFaultInOwnThreadWhileAnotherRuns(runner::TestHandle& t);
void TestManyRunning(runner::TestHandle& t);
// Faults where it is called (built uninstrumented, like the routines).
void Fault();
// TestCrashWhileTimerFires waits for the first and sets the second just before
// it faults.
extern std::atomic<bool> timer_fired;
extern std::atomic<bool> crashing;
// Called by a routine once it has set up what the limit must find (threads
// started, a lock held).
void SetUpDone();
// Lets the detached thread of TestFaultAsTheRunEnds and TestFaultAfterTheRunEnded fault.
extern std::atomic<bool> run_ending;
}  // namespace crash

namespace {

const runner::TestEntry tests[] = {
    {"TestThrow", crash::TestThrow},
    {"TestThrowInt", crash::TestThrowInt},
    {"TestNullDereference", crash::TestNullDereference},
    {"TestAbort", crash::TestAbort},
    {"TestDivideByZero", crash::TestDivideByZero},
    {"TestStackOverflow", crash::TestStackOverflow},
    {"TestHang", crash::TestHang},
    {"TestCrashWhileTimerFires", crash::TestCrashWhileTimerFires},
    {"TestHangDeaf", crash::TestHangDeaf},
    {"TestQuick", crash::TestQuick},
    {"TestHangWhileAllocatorLocked", crash::TestHangWhileAllocatorLocked},
    {"TestHangWithDeafThreads", crash::TestHangWithDeafThreads},
    {"TestFaultHere", crash::TestFaultHere},
    {"TestFaultInJoinedThread", crash::TestFaultInJoinedThread},
    {"TestFaultInDetachedThread", crash::TestFaultInDetachedThread},
    {"TestFaultAndBreakTheReport", crash::TestFaultAndBreakTheReport},
    {"TestFaultAfterManyThreads", crash::TestFaultAfterManyThreads},
    {"TestFaultInForkedChild", crash::TestFaultInForkedChild},
    {"TestFaultInTimerCallback", crash::TestFaultInTimerCallback},
    {"TestFaultAsTheRunEnds", crash::TestFaultAsTheRunEnds},
    {"TestFaultAfterTheRunEnded", crash::TestFaultAfterTheRunEnded},
    {"TestFaultDeliveredAsTheRunEnds", crash::TestFaultDeliveredAsTheRunEnds},
    {"TestEndThread", crash::TestEndThread},
    {"TestFailThenEndThread", crash::TestFailThenEndThread},
    {"TestFaultThenExit0", crash::TestFaultThenExit0},
    {"TestFaultThenExit1", crash::TestFaultThenExit1},
    {"TestFaultInThreadLocalDestructor", crash::TestFaultInThreadLocalDestructor},
    {"TestFaultThenMainFaults", crash::TestFaultThenMainFaults},
#ifndef _WIN32
    {"TestCancelled", crash::TestCancelled},
    {"TestFaultThenQuickExit0", crash::TestFaultThenQuickExit0},
    {"TestFaultWhileOutputFloods", crash::TestFaultWhileOutputFloods},
#endif
    {"TestFaultInRawClone", crash::TestFaultInRawClone},
    {"TestFaultWhileJoinedThreadEnds", crash::TestFaultWhileJoinedThreadEnds},
    {"TestFaultInParallelTest", crash::TestFaultInParallelTest},
    {"TestFaultInParallelTestsThread", crash::TestFaultInParallelTestsThread},
    {"TestFaultInOwnThreadWhileAnotherRuns", crash::TestFaultInOwnThreadWhileAnotherRuns},
    {"TestManyRunning", crash::TestManyRunning},
};

const runner::BenchmarkEntry benchmarks[] = {
    {"BenchmarkSegfault", crash::BenchmarkSegfault},
    {"BenchmarkFault", crash::BenchmarkFault},
};

std::string_view routine;
std::string_view mode;  // what the fixture does besides running the routine
runner::Timeout timeout;
int64_t limit_ns = 0;

// Stands in for the run's profiles and test log, which are finished first. It
// runs on the timer's thread once the time-out has the end of the process, so
// it is also where a test can be made to fault in the middle of the time-out.
void FinishFiles() {
  if (routine == "TestCrashWhileTimerFires") {
    crash::timer_fired.store(true);
    while (!crash::crashing.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The fault follows the flag at once; let its handler run into the claim.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (mode == "fault-in-files") crash::Fault();
  static constexpr char kLine[] = "files finished\n";
  ssize_t ignored = write(STDERR_FILENO, kLine, sizeof kLine - 1);
  (void)ignored;
}

// The late faults: the test's detached thread faults at a point of the run's
// end, and the end goes on only once the fault is on its way (its capture has
// begun), however long the capture then takes.
std::thread::id main_thread;
std::atomic<bool> fault_delivered{false};

void AtRunEnd(runner::crash::EndPoint point) {
  using runner::crash::EndPoint;
  // The main thread faults as it is about to report another thread's fault.
  if (routine == "TestFaultThenMainFaults" && point == EndPoint::kBeforeReport &&
      std::this_thread::get_id() == main_thread) {
    static std::atomic<bool> faulted{false};
    if (!faulted.exchange(true)) crash::Fault();
    return;
  }
#ifndef _WIN32
  // The fault is let happen and held between its delivery and its capture,
  // for longer than the end takes to write its verdict.
  if (routine == "TestFaultDeliveredAsTheRunEnds" && point == EndPoint::kBeforeClaim) {
    runner::platform::SetFaultDeliveredHook([] {
      fault_delivered.store(true);
      const timespec hold{0, 300'000'000};
      nanosleep(&hold, nullptr);
    });
    crash::run_ending.store(true);
    while (!fault_delivered.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return;
  }
#endif
  const bool here = (routine == "TestFaultAsTheRunEnds" && point == EndPoint::kBeforeClaim) ||
                    (routine == "TestFaultAfterTheRunEnded" && point == EndPoint::kBeforeExit);
  if (!here || crash::run_ending.exchange(true)) return;
  while (runner::platform::FaultsBegun() == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

int RunTest(std::string_view name) {
  for (const runner::TestEntry& entry : tests) {
    if (entry.name != name) continue;
    runner::Run run(runner::StandardHooks(), std::span(&entry, 1));
    return run.Execute();
  }
  return 3;
}

int RunBenchmark(std::string_view name) {
  for (const runner::BenchmarkEntry& entry : benchmarks) {
    if (entry.name != name) continue;
    runner::BenchPhaseSettings settings;
    settings.processor_counts = {1};
    settings.target.is_count = true;
    settings.target.count = 1;
    return runner::RunBenchmarks(std::span(&entry, 1), settings, runner::StandardOutput()).failed
               ? 1
               : 0;
  }
  return 3;
}

// The reporter's thread watches the time-out's report.
void ArmLimit() {
  runner::crash::NeedReporterThread();
  timeout.Arm(limit_ns, [] {
    static const std::string text = runner::DurationText(limit_ns);
    runner::crash::ReportTimeout(text, FinishFiles);
  });
}

}  // namespace

// With "after-set-up" the limit starts only then, so that it finds what the
// routine set up however long that took.
void crash::SetUpDone() {
  if (mode == "after-set-up") ArmLimit();
}

// Usage: fixture_crash ROUTINE [timeout-ms [disarm|fault-in-files|after-set-up]]
//        fixture_crash fault=FAULT ROUTINE   (verbose; the crash table)
//        fixture_crash -test.OPTION...      (a whole run, with its files)
int main(int argc, char** argv) {
  main_thread = std::this_thread::get_id();
  runner::crash::InstallRunEnd();
  runner::crash::SetRunEndHook(AtRunEnd);
  if (argc > 2 && std::string_view(argv[1]).starts_with("fault=")) {
    if (!crash::ChooseFault(std::string_view(argv[1]).substr(6))) return 3;
    routine = argv[2];
    char verbose[] = "-test.v";
    char* args[] = {argv[0], verbose};
    runner::Initialize(2, args);
    runner::ExitProcess(routine.starts_with("Benchmark") ? RunBenchmark(routine)
                                                         : RunTest(routine));
  }
  runner::Initialize(argc, argv);
  if (argc > 1 && std::string_view(argv[1]).starts_with("-")) {
    runner::Run run(runner::StandardHooks(), tests, std::span<runner::BenchmarkEntry>(),
                    std::span<runner::FuzzTargetEntry>(), std::span<runner::ExampleEntry>());
    runner::ExitProcess(run.Execute());
  }
  routine = argc > 1 ? argv[1] : "";
  mode = argc > 3 ? argv[3] : "";
  if (argc > 2) {
    limit_ns = int64_t{std::atoi(argv[2])} * 1'000'000;
    if (mode != "after-set-up") ArmLimit();
  }
  int status = routine.starts_with("Benchmark") ? RunBenchmark(routine) : RunTest(routine);
  if (mode == "disarm") {
    timeout.Disarm();
    // Long past the limit: a timer that was not stopped would end the process.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2]) * 3));
  }
  runner::ExitProcess(status);
}
