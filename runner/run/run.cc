#include "runner/run.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "runner/base/clock.h"
#include "runner/cli/duration_text.h"
#include "runner/cli/options.h"
#include "runner/crash/run_end.h"
#include "runner/files/run_files.h"
#include "runner/platform/process/command_line.h"
#include "runner/platform/process/cpu_info.h"
#include "runner/platform/process/processors.h"
#include "runner/platform/process/target.h"
#include "runner/report/complaints.h"
#include "runner/report/output.h"
#include "runner/report/report.h"
#include "runner/run/bench_phase.h"
#include "runner/run/entry_names.h"
#include "runner/run/fuzz_phase.h"
#include "runner/run/run_plan.h"
#include "runner/run/standard_hooks.h"
#include "runner/run/test_context.h"
#include "runner/run/test_phase.h"

namespace runner {
namespace {

struct CommandLine {
  bool initialized = false;
  std::string program;
  std::vector<std::string> args;
  int64_t startup_processors = 1;
};

CommandLine& TheCommandLine() {
  static CommandLine command_line;
  return command_line;
}

// The processor count in force; a pass over the tests or a measurement sets it.
int64_t current_processors = 1;

// When a limit of `limit_ns` from now passes, for the tests to read: 0 for
// none, and a limit beyond what the clock holds never passes.
int64_t DeadlineAfter(int64_t limit_ns) {
  if (limit_ns <= 0) return 0;
  const int64_t now = MonotonicNanos();
  return limit_ns > std::numeric_limits<int64_t>::max() - now ? std::numeric_limits<int64_t>::max()
                                                              : now + limit_ns;
}

void SetProcessorCount(int64_t count) {
  current_processors = count;
  platform::ApplyProcessorCount(count);
}

}  // namespace

void Initialize(int argc, char** argv) {
  CommandLine& cl = TheCommandLine();
  if (cl.initialized) return;
  cl.initialized = true;
  PrepareStandardOutputs();
  std::vector<std::string> args = platform::CommandLineArguments(argc, argv);
  if (!args.empty()) {
    cl.program = std::move(args.front());
    cl.args.assign(std::make_move_iterator(args.begin() + 1), std::make_move_iterator(args.end()));
  }
  cl.startup_processors = platform::StartupProcessorCount();
  current_processors = cl.startup_processors;
}

Run::Run(Hooks hooks, std::span<const TestEntry> tests, std::span<const BenchmarkEntry> benchmarks,
         std::span<const FuzzTargetEntry> fuzz_targets, std::span<const ExampleEntry> examples)
    : hooks_(hooks),
      tests_(tests),
      benchmarks_(benchmarks),
      fuzz_targets_(fuzz_targets),
      examples_(examples) {}

int Run::Execute() {
  const CommandLine& cl = TheCommandLine();
  Output& out = StandardOutput();
  Output& err = StandardError();

  // Without the command line the run would quietly do the default, whatever
  // was asked for.
  if (!cl.initialized) {
    Complain(err, Complaint::kExecuteBeforeInitialize);
    return kExitError;
  }
  // A mistake in the lists is the entry's, whatever the command line asks.
  if (auto complaint = CheckEntryNames({tests_, benchmarks_, fuzz_targets_, examples_})) {
    WriteComplaintLine(err, *complaint);
    return kExitError;
  }

  std::vector<std::string_view> args(cl.args.begin(), cl.args.end());
  PlanInputs inputs;
  inputs.program = cl.program;
  inputs.args = args;
  inputs.startup_processors = cl.startup_processors;
  inputs.current_processors = current_processors;
  inputs.match = hooks_.match_name;
  RunPlan plan = PlanRun(inputs, tests_, benchmarks_, fuzz_targets_, examples_);
  for (const RunPlan::Write& write : plan.writes) {
    (write.stream == RunPlan::Stream::kOutput ? out : err).Write(write.text);
  }
  if (plan.exit_status) return *plan.exit_status;
  const Options& options = plan.options;

  // Once a report ends the process, a line of the run that would follow it
  // stands still instead.
  SetOutputGate(crash::StandStillIfEndingElsewhere);
  RunFiles files(options, FileHooksOf(hooks_));
  // Only a run that calls routines needs the end's machinery: help, listing
  // and a bad command line end without it. The main thread stands in for the
  // reporter only in a plain run: one that writes files may spend long on the
  // main thread finishing them, and one with profiles would see the stand-in's
  // waits in them.
  const std::string* const file_options[] = {
      &options.cpuprofile, &options.memprofile,  &options.blockprofile, &options.mutexprofile,
      &options.trace,      &options.testlogfile, &options.coverprofile};
  bool writes_files = false;
  for (const std::string* file : file_options) writes_files |= !file->empty();
  // A crash report or the time-out's, whichever ends the run, is followed by
  // the files as the tests left them.
  crash::RunEnd run_end({.limit_ns = options.timeout,
                         .limit_text = DurationText(options.timeout),
                         .finish_files = [&files, &err] { files.Finish(err); },
                         .busy_main_thread = writes_files});

  if (auto complaint = files.Start(err)) {
    err.Write(*complaint + "\n");
    return kExitError;
  }
  // -test.fuzz that picks out a target hands the run to the fuzzing engine,
  // and so does a worker the engine started.
  const std::optional<int> fuzz_status = RunFuzzMode({.options = &options,
                                                      .program = cl.program,
                                                      .match = hooks_.match_name,
                                                      .targets = fuzz_targets_},
                                                     out, err);
  if (fuzz_status) {
    return run_end.End([&] {
      if (!files.Finish(err)) return kExitError;
      return *fuzz_status;
    });
  }
  if (options.fuzzworker) return kExitPass;

  if (options.paniconexit0 && hooks_.set_exit_zero_guard != nullptr) {
    hooks_.set_exit_zero_guard(true);
  }

  TestContext context(out, {.verbose = options.verbose,
                            .short_mode = options.short_mode,
                            .failfast = options.failfast,
                            .parallel = options.parallel,
                            .deadline_ns = DeadlineAfter(options.timeout),
                            .selection = &plan.test_phase.selection.selection});
  plan.test_phase.set_processor_count = SetProcessorCount;
  const TestPhaseResult test_result = RunTests(plan.tests, plan.test_phase, context);
  run_end.StopLimit();
  // A bad selection pattern ends the run as a failed one, with the files as
  // the tests left them and no summary line.
  std::optional<std::string> complaint = test_result.complaint;
  bool failed = test_result.failed;
  if (!complaint && !test_result.ran_any && options.bench.empty() && options.fuzz.empty()) {
    Complain(err, Complaint::kNoTestsToRun);
  }

  if (!complaint && !failed && !options.bench.empty()) {
    BenchPhaseSettings& bench_phase = plan.bench_phase;
    bench_phase.header = BenchmarkHeader(
        platform::kOsName, platform::kArchName,
        hooks_.package_path != nullptr ? hooks_.package_path() : "", platform::CpuBrand());
    bench_phase.set_processor_count = SetProcessorCount;
    const BenchPhaseResult bench_result = RunBenchmarks(plan.benchmarks, bench_phase, out);
    complaint = bench_result.complaint;
    if (bench_result.failed) failed = true;
  }

  // A crash or the time-out that came first ends the run instead.
  return run_end.End([&] {
    if (complaint)
      err.Write(*complaint + "\n");
    else
      out.Write(failed ? kFailLine : kPassLine);
    if (!files.Finish(err)) return kExitError;
    return complaint || failed ? kExitFail : kExitPass;
  });
}

void ExitProcess(int status) {
  const int after_loss = StatusAfterReportLoss(status);
  if (after_loss != status) crash::NoteOutputLost();
  std::fflush(nullptr);
  crash::EndProcess(after_loss);
}

}  // namespace runner
