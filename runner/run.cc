#include "runner/run.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runner/output.h"
#include "runner/platform/processors.h"
#include "runner/report.h"
#include "runner/test_context.h"
#include "runner/test_phase.h"

namespace runner {
namespace {

struct CommandLine {
  bool initialized = false;
  std::vector<std::string> args;
  int startup_processors = 1;
};

CommandLine& TheCommandLine() {
  static CommandLine command_line;
  return command_line;
}

}  // namespace

Hooks StandardHooks() {
  Hooks hooks;
  hooks.package_path = &PackagePath;
  return hooks;
}

void Initialize(int argc, char** argv) {
  CommandLine& cl = TheCommandLine();
  if (cl.initialized) return;
  cl.initialized = true;
  cl.args.assign(argv, argv + argc);
  cl.startup_processors = platform::StartupProcessorCount();
}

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

  TestContext context(out, /*verbose=*/false);
  TestPhaseSettings settings;
  settings.processor_counts = {cl.startup_processors};
  TestPhaseResult tests = RunTests(tests_, settings, context);

  if (!tests.ran_any) err.Write(kNoTestsWarning);
  if (tests.failed) {
    out.Write(kFailLine);
    return kExitFail;
  }
  out.Write(kPassLine);
  return kExitPass;
}

void ExitProcess(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace runner
