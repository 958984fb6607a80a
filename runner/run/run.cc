#include "runner/run.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "runner/cli/duration_text.h"
#include "runner/cli/options.h"
#include "runner/crash/reporter.h"
#include "runner/crash/timeout.h"
#include "runner/files/run_files.h"
#include "runner/platform/process/command_line.h"
#include "runner/platform/process/cpu_info.h"
#include "runner/platform/process/processors.h"
#include "runner/platform/process/target.h"
#include "runner/report/complaints.h"
#include "runner/report/output.h"
#include "runner/report/report.h"
#include "runner/run/bench_phase.h"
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
  // Only a run that calls routines needs the crash reporter and its thread:
  // help, listing and a bad command line end without starting either.
  crash::InstallCrashReporting();
  const Options& options = plan.options;

  // The main thread stands in for the reporter only in a plain run: one that
  // writes files may spend long on the main thread finishing them, and one with
  // profiles would see the stand-in's waits in them.
  const std::string* const file_options[] = {
      &options.cpuprofile, &options.memprofile,  &options.blockprofile, &options.mutexprofile,
      &options.trace,      &options.testlogfile, &options.coverprofile};
  for (const std::string* file : file_options) {
    if (!file->empty()) crash::StartReporterThread();
  }

  RunFiles files(options, FileHooksOf(hooks_));
  if (auto complaint = files.Start(err)) {
    err.Write(*complaint + "\n");
    return kExitError;
  }

  // A crash report or the time-out's, whichever ends the run, is followed by
  // the files as the tests left them.
  crash::FilesAfterCrash files_after_crash([&files, &err] { files.Finish(err); });
  Timeout timeout;
  timeout.Arm(options.timeout, DurationText(options.timeout),
              [&files, &err] { files.Finish(err); });

  if (options.fuzzworker) return kExitPass;

  if (options.paniconexit0 && hooks_.set_exit_zero_guard != nullptr) {
    hooks_.set_exit_zero_guard(true);
  }

  TestContext context(out, options.verbose);
  plan.test_phase.set_processor_count = SetProcessorCount;
  const TestPhaseResult test_result = RunTests(plan.tests, plan.test_phase, context);
  if (test_result.complaint) {
    // Ends as a failed run, with the files as the tests left them.
    err.Write(*test_result.complaint + "\n");
    ExitProcess(kExitFail);
  }

  if (!test_result.ran_any && options.bench.empty() && options.fuzz.empty()) {
    Complain(err, Complaint::kNoTestsToRun);
  }
  bool failed = test_result.failed;
  timeout.Disarm();

  if (!failed && !options.bench.empty()) {
    BenchPhaseSettings& bench_phase = plan.bench_phase;
    bench_phase.header = BenchmarkHeader(
        platform::kOsName, platform::kArchName,
        hooks_.package_path != nullptr ? hooks_.package_path() : "", platform::CpuBrand());
    bench_phase.set_processor_count = SetProcessorCount;
    const BenchPhaseResult bench_result = RunBenchmarks(plan.benchmarks, bench_phase, out);
    if (bench_result.complaint) {
      err.Write(*bench_result.complaint + "\n");
      return kExitFail;
    }
    if (bench_result.failed) failed = true;
  }

  // A crash or the time-out that came first ends the run instead.
  crash::ClaimNormalEnd();
  out.Write(failed ? kFailLine : kPassLine);
  if (!files.Finish(err)) return kExitError;
  return failed ? kExitFail : kExitPass;
}

void ExitProcess(int status) {
  crash::ClaimNormalEnd();
  status = StatusAfterReportLoss(status);
  std::fflush(nullptr);
  crash::EndProcess(status);
}

}  // namespace runner
