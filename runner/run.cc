/*
 * Carries a run from the command line to its exit status. Initialize stores the arguments and the
 * starting processor count in one process-wide record, which Execute reads, so it has to be called
 * first. Execute plans the run and may end with the plan's own output and status; otherwise it
 * starts the run's files, arms the time-out, runs the tests and, if none failed, the benchmarks.
 * Both phases change the processor count through SetProcessorCount. ExitProcess ends the process
 * from anywhere, after checking that the report got out.
 */
#include "runner/run.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "runner/bench_phase.h"
#include "runner/crash/reporter.h"
#include "runner/duration_text.h"
#include "runner/options.h"
#include "runner/output.h"
#include "runner/pattern.h"
#include "runner/platform/command_line.h"
#include "runner/platform/cpu_info.h"
#include "runner/platform/exit_guard.h"
#include "runner/platform/processors.h"
#include "runner/platform/target.h"
#include "runner/report.h"
#include "runner/run_files.h"
#include "runner/run_plan.h"
#include "runner/test_context.h"
#include "runner/test_phase.h"
#include "runner/timeout.h"

namespace runner {
namespace {

struct CommandLine {
  bool initialized = false;
  std::string program;
  std::vector<std::string> args;
  int64_t startup_processors = 1;
};

// Built on first use, so it is ready even if called while other static objects are still being
// constructed.
CommandLine& TheCommandLine() {
  static CommandLine command_line;
  return command_line;
}

// The processor count in force; a pass over the tests or a measurement sets it.
int64_t current_processors = 1;

// Records the count as well as applying it, so that a later plan starts from the count in force.
void SetProcessorCount(int64_t count) {
  current_processors = count;
  platform::ApplyProcessorCount(count);
}

}  // namespace

Hooks StandardHooks() {
  Hooks hooks;
  hooks.package_path = &PackagePath;
  return hooks;
}

void Initialize(int argc, char** argv) {
  CommandLine& cl = TheCommandLine();
  // A second call changes nothing: the first arguments stay.
  if (cl.initialized) return;
  cl.initialized = true;
  // Comes before anything that could write a complaint or open a file.
  PrepareStandardOutputs();
  std::vector<std::string> args = platform::CommandLineArguments(argc, argv);
  if (!args.empty()) {
    cl.program = std::move(args.front());
    // The program's name has been split off, so `args` holds only what follows it; an empty list
    // leaves both fields empty.
    cl.args.assign(std::make_move_iterator(args.begin() + 1), std::make_move_iterator(args.end()));
  }
  cl.startup_processors = platform::StartupProcessorCount();
  current_processors = cl.startup_processors;
}

// The spans are only views: the caller's entry arrays have to outlive the Run.
Run::Run(Hooks hooks, std::span<TestEntry> tests, std::span<BenchmarkEntry> benchmarks,
         std::span<FuzzTargetEntry> fuzz_targets, std::span<ExampleEntry> examples)
    : hooks_(hooks),
      tests_(tests),
      benchmarks_(benchmarks),
      fuzz_targets_(fuzz_targets),
      examples_(examples) {}

int Run::Execute() {
  const CommandLine& cl = TheCommandLine();
  Output& out = StandardOutput();
  Output& err = StandardError();

  // Views into the static record, so they stay valid for the whole run.
  std::vector<std::string_view> args(cl.args.begin(), cl.args.end());
  PlanInputs inputs;
  inputs.program = cl.program;
  inputs.args = args;
  inputs.startup_processors = cl.startup_processors;
  inputs.current_processors = current_processors;
  RunPlan plan = PlanRun(inputs, tests_, benchmarks_, fuzz_targets_, examples_);
  // Written in the plan's order and before its status is looked at, so help, listings and
  // complaints appear even when the run ends here.
  for (const RunPlan::Write& write : plan.writes) {
    (write.stream == RunPlan::Stream::kOutput ? out : err).Write(write.text);
  }
  if (plan.exit_status) return *plan.exit_status;
  // Only a run that calls routines needs the crash reporter and its thread:
  // help, listing and a bad command line end without starting either.
  crash::InstallCrashReporting();
  const Options& options = plan.options;
  std::vector<TestEntry>& tests = plan.tests;
  std::vector<BenchmarkEntry>& benchmarks = plan.benchmarks;
  const std::vector<int64_t>& processor_counts = plan.processor_counts;

  RunFiles files(options);
  if (auto complaint = files.Start(err)) {
    err.Write(*complaint + "\n");
    return kExitError;
  }

  Timeout timeout;
  // The callback refers to `files`, which is declared before `timeout` and therefore destroyed
  // after it.
  timeout.Arm(options.timeout, DurationText(options.timeout),
              [&files, &err] { files.Finish(err); });

  // A fuzz worker stops here with a pass, without running tests or printing a verdict.
  if (options.fuzzworker) return kExitPass;

  // Set before the first test is called, so that it covers all of them.
  if (options.paniconexit0) platform::SetExitZeroGuard(true);

  TestContext context(out, options.verbose);
  TestPhaseSettings test_settings;
  test_settings.processor_counts = processor_counts;
  test_settings.count = options.count;
  test_settings.failfast = options.failfast;
  test_settings.set_processor_count = SetProcessorCount;
  test_settings.make_selector = [&]() -> std::function<bool(std::string_view)> {
    // Shared because std::function needs a copyable callable and the selection must live as long
    // as any copy of it.
    auto selection = std::make_shared<Selection>();
    if (auto message = Selection::Compile(options.run, "-test.run", *selection)) {
      err.Write("testing: invalid regexp for " + *message + "\n");
      // The lambda can only return a selector, not a status for Execute, so a bad pattern ends the
      // process from here.
      ExitProcess(kExitFail);
    }
    return [selection](std::string_view name) { return selection->Selects(name); };
  };
  const TestPhaseResult test_result = RunTests(tests, test_settings, context);

  // Stays silent when benchmarks or fuzzing were asked for, as a run without tests is then
  // expected.
  if (!test_result.ran_any && options.bench.empty() && options.fuzz.empty()) {
    err.Write(kNoTestsWarning);
  }
  bool failed = test_result.failed;
  // The time-out covers the tests only; benchmarks run without it.
  timeout.Disarm();

  if (!failed && !options.bench.empty()) {
    Selection selection;
    if (auto message = Selection::Compile(options.bench, "-test.bench", selection)) {
      err.Write("testing: invalid regexp for " + *message + "\n");
      return kExitFail;
    }
    std::vector<const BenchmarkEntry*> selected;
    for (const BenchmarkEntry& entry : benchmarks) {
      // Pointers into `plan.benchmarks`, which must not grow or move until RunBenchmarks returns.
      if (selection.Selects(entry.name)) selected.push_back(&entry);
    }
    BenchPhaseSettings bench_settings;
    bench_settings.processor_counts = processor_counts;
    bench_settings.count = options.count;
    bench_settings.target = options.benchtime;
    bench_settings.verbose = options.verbose;
    bench_settings.memory_columns = options.benchmem;
    bench_settings.header = BenchmarkHeader(
        platform::kOsName, platform::kArchName,
        hooks_.package_path != nullptr ? hooks_.package_path() : "", platform::CpuBrand());
    bench_settings.set_processor_count = SetProcessorCount;
    if (RunBenchmarks(selected, bench_settings, out)) failed = true;
  }

  // A crash or the time-out that came first ends the run instead.
  crash::ClaimNormalEnd();
  out.Write(failed ? kFailLine : kPassLine);
  // Files that cannot be finished outweigh the verdict: the status is then kExitError even after
  // "PASS" was written.
  if (!files.Finish(err)) return kExitError;
  return failed ? kExitFail : kExitPass;
}

void ExitProcess(int status) {
  crash::ClaimNormalEnd();
  // May write to standard error and replace the status, so it comes before the flush and after the
  // last line of the report.
  status = StatusAfterReportLoss(status);
  std::fflush(nullptr);
  crash::EndProcess(status);
}

}  // namespace runner
