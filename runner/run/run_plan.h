// The part of a run that looks only at values: reading the command line, the
// help listing, the checks of option values, listing mode, the shuffle and the
// processor list. It decides what to print and how the run goes on, and does
// nothing itself: no file is opened, no stream written, no processor bound, so
// the decision can be made and examined away from a real process.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runner/base/clock.h"
#include "runner/cli/options.h"
#include "runner/cli/pattern.h"
#include "runner/registry.h"
#include "runner/run/bench_phase.h"
#include "runner/run/test_phase.h"

namespace runner {

// What the plan knows of the process it is made for.
struct PlanInputs {
  std::string_view program;                // how the executable was started
  std::span<const std::string_view> args;  // the arguments after the program path
  int64_t startup_processors = 1;
  int64_t current_processors = 1;  // the count in force, for a list without entries
  // Read only for -test.shuffle=on, at the moment the seed is needed.
  int64_t (*wall_clock_nanos)() = &WallClockNanos;
  // The run's matcher hook (Hooks::match_name, runner/run.h), for -test.list, -test.run and
  // -test.bench; null refuses every non-empty pattern.
  MatchFunction match = &MatchRegexp;
};

struct RunPlan {
  enum class Stream { kOutput, kError };
  struct Write {
    Stream stream;
    std::string text;
  };

  // Everything to print before the run goes on or ends, in the order to print it.
  std::vector<Write> writes;
  // Set when the process ends after the writes: help, listing mode or a rejected
  // command line. The fields below hold nothing useful then.
  std::optional<int> exit_status;

  Options options;
  // The run's own copies of the lists, in the order they run.
  std::vector<TestEntry> tests;
  std::vector<BenchmarkEntry> benchmarks;
  // One pass per entry, never empty.
  std::vector<int64_t> processor_counts;
  // What each phase needs, but for what only the process can give: how to
  // apply a processor count, and the benchmark header's facts.
  TestPhaseSettings test_phase;
  BenchPhaseSettings bench_phase;
};

RunPlan PlanRun(const PlanInputs& inputs, std::span<const TestEntry> tests,
                std::span<const BenchmarkEntry> benchmarks,
                std::span<const FuzzTargetEntry> fuzz_targets,
                std::span<const ExampleEntry> examples);

}  // namespace runner
