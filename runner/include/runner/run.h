// What a test executable's entry asks of the runner, in this order:
//
//   runner::Initialize(argc, argv);
//   runner::Run run(runner::StandardHooks(), tests, benchmarks);
//   runner::ExitProcess(run.Execute());
//
// The package path is recorded before that, during static initialisation
// (runner/registry.h). This header, registry.h, handles.h and exit_status.h
// are all of the runner that a package and its entry may include.
#pragma once

#include <span>
#include <string_view>

#include "runner/exit_status.h"
#include "runner/registry.h"

namespace runner {

// Services the run draws on that a package's executable could replace; the
// standard set is what a real run uses.
struct Hooks {
  std::string_view (*package_path)() = nullptr;
};

Hooks StandardHooks();

// Takes the command line for the runner and defines its options. Call once,
// first thing in the entry; later calls do nothing.
void Initialize(int argc, char** argv);

// A run over the four registration lists, which must outlive it. The run reads
// them and never changes them (a shuffle orders a copy). Lists a package does
// not have, as fuzz targets and examples usually are, are left out.
class Run {
 public:
  Run(Hooks hooks, std::span<const TestEntry> tests,
      std::span<const BenchmarkEntry> benchmarks = {},
      std::span<const FuzzTargetEntry> fuzz_targets = {},
      std::span<const ExampleEntry> examples = {});

  // Reads the command line, runs what it selects, prints the report, and
  // returns the exit status.
  int Execute();

 private:
  Hooks hooks_;
  std::span<const TestEntry> tests_;
  std::span<const BenchmarkEntry> benchmarks_;
  std::span<const FuzzTargetEntry> fuzz_targets_;
  std::span<const ExampleEntry> examples_;
};

// Ends the process at once with `status`, or with 2 when standard output lost
// part of the report (said on standard error): nothing runs after it.
[[noreturn]] void ExitProcess(int status);

}  // namespace runner
