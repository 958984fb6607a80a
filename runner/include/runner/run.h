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

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runner/exit_status.h"
#include "runner/registry.h"

namespace runner {

// The runner's standard hooks: the services a run draws on that a package's
// entry may replace, one at a time. Start from StandardHooks() and change a
// member before creating the run:
//
//   runner::Hooks hooks = runner::StandardHooks();
//   hooks.package_path = [] { return std::string_view("example.com/other"); };
//   runner::Run run(hooks, tests, benchmarks);
//
// A member left null is a service not offered; each says what the run does
// then. The run calls the hooks on its main thread, but for those that end
// the files (stopping the CPU profile and the test log, the profiles' texts):
// after a crash or a time-out they run on the thread that reports it.
struct Hooks {
  // Whether `name` matches the selection pattern `pattern`: one level of a
  // -test.run or -test.bench pattern against that level of a test's or
  // benchmark's name, or the whole -test.list pattern against a whole name.
  // For a pattern that is not valid, sets `error` to why and returns false;
  // the run asks that first, with the name "non-empty", before it matches a
  // pattern against any name. Standard: RE2 syntax, matched anywhere in the
  // name. Null: a plain run works, but every non-empty pattern is refused as
  // not valid ("no pattern matcher offered"), so nothing is selected by name.
  bool (*match_name)(std::string_view pattern, std::string_view name, std::string& error) = nullptr;

  // The package path, for the benchmark header's "pkg:" line. Standard: the
  // path recorded during static initialisation (runner/registry.h). Null, or
  // an empty path: the header has no "pkg:" line.
  std::string_view (*package_path)() = nullptr;

  // Starts the CPU profile before the tests; returns why it could not, if it
  // could not. Stopping it at the end of the run returns the whole file's
  // bytes, which the run writes to -test.cpuprofile (a run that ends early
  // stops it and drops them). Standard: sampling of the process's CPU time.
  // Null (either one): -test.cpuprofile makes no file and starts nothing.
  std::optional<std::string> (*start_cpu_profile)() = nullptr;
  std::string (*stop_cpu_profile)() = nullptr;

  // Starts the test-action log in `log`, the -test.testlogfile the run opened
  // (it stays the run's: the hook writes to it and never closes it), and
  // stops it at the end of the run, returning the error number of the first
  // write to it that failed, or 0. Standard: the header line at once, the
  // "end" line when stopped. Null (either one): -test.testlogfile makes no
  // file.
  void (*start_test_log)(std::FILE* log) = nullptr;
  int (*stop_test_log)() = nullptr;

  // The whole file of the profile named `name`, written at the end of the run:
  // "allocs" for -test.memprofile, "block" for -test.blockprofile, "mutex"
  // for -test.mutexprofile (the run starts their sampling itself). Standard:
  // the runner's recorders. Null: those three options make no file and start
  // no sampling.
  std::string (*profile_text)(std::string_view name) = nullptr;

  // Switches on or off the guard that turns a call to exit(0) into a panic
  // with status 2. The run switches it on before the tests when
  // -test.paniconexit0 is given and leaves it on until the process ends, so
  // an exit(0) from a thread a test left running is caught while the run
  // ends too. Standard: the process's exit guard. Null: -test.paniconexit0
  // does nothing, and exit(0) ends the process as asked.
  void (*set_exit_zero_guard)(bool on) = nullptr;
};

// The runner's own implementation of every hook; none is null.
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
  // returns the exit status, which the entry hands to ExitProcess. Before
  // reading the command line it checks the lists' names: each name stands
  // once in all four lists, is not empty, holds no blank and no "/", and
  // begins as its list's names do ("Test", "Benchmark", "Fuzz", "Example",
  // then nothing or a word that does not begin with a lower-case letter). A
  // name that breaks a rule, or a call before Initialize, is complained about
  // on standard error, and nothing runs: status 2.
  [[nodiscard]] int Execute();

 private:
  Hooks hooks_;
  std::span<const TestEntry> tests_;
  std::span<const BenchmarkEntry> benchmarks_;
  std::span<const FuzzTargetEntry> fuzz_targets_;
  std::span<const ExampleEntry> examples_;
};

// Ends the process at once with `status`, or with 2 when standard output lost
// part of the report (said on standard error): nothing runs after it. The
// entry ends with it rather than returning the status from main: returning
// would run the destructors of static objects while threads a test left
// behind may still use them, and would not check that the report reached
// standard output whole, so a lost report could end with status 0.
[[noreturn]] void ExitProcess(int status);

}  // namespace runner
