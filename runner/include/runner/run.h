// The runner's entry points, in the order the executable's entry calls them:
// Initialize, create a Run over the lists, Execute it, ExitProcess with its status.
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

class Run {
 public:
  Run(Hooks hooks, std::span<TestEntry> tests, std::span<BenchmarkEntry> benchmarks,
      std::span<FuzzTargetEntry> fuzz_targets, std::span<ExampleEntry> examples);

  // Reads the command line, runs what it selects, prints the report, and
  // returns the exit status.
  int Execute();

 private:
  Hooks hooks_;
  std::span<TestEntry> tests_;
  std::span<BenchmarkEntry> benchmarks_;
  std::span<FuzzTargetEntry> fuzz_targets_;
  std::span<ExampleEntry> examples_;
};

// Ends the process at once with `status`, or with 2 when standard output lost
// part of the report (said on standard error): nothing runs after it.
[[noreturn]] void ExitProcess(int status);

}  // namespace runner
