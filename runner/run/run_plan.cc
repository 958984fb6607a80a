#include "runner/run/run_plan.h"

#include <utility>

#include "runner/cli/pattern.h"
#include "runner/cli/shuffle.h"
#include "runner/exit_status.h"

namespace runner {
namespace {

using Stream = RunPlan::Stream;

void Print(RunPlan& plan, Stream stream, std::string text) {
  plan.writes.push_back({stream, std::move(text)});
}

// The plan, finished with the status the process ends with; handed on by move.
RunPlan&& End(RunPlan& plan, int status) {
  plan.exit_status = status;
  return std::move(plan);
}

// Complaints about the command line itself come with the listing, so the user
// sees what the options are.
RunPlan&& RejectWithHelp(RunPlan& plan, std::string_view complaint, const PlanInputs& in) {
  std::string text(complaint);
  text += '\n';
  text += HelpListing(in.program, in.startup_processors);
  Print(plan, Stream::kError, std::move(text));
  return End(plan, kExitError);
}

// Listing mode: the names the pattern matches, tests first, each group in
// registration order. The pattern has been checked.
std::string ListNames(MatchFunction match, std::string_view pattern,
                      std::span<const TestEntry> tests, std::span<const BenchmarkEntry> benchmarks,
                      std::span<const FuzzTargetEntry> fuzz_targets,
                      std::span<const ExampleEntry> examples) {
  std::string listing;
  std::string error;
  const auto add = [&](std::string_view name) {
    if (!match(pattern, name, error)) return;
    listing += name;
    listing += '\n';
  };
  for (const TestEntry& e : tests) add(e.name);
  for (const BenchmarkEntry& e : benchmarks) add(e.name);
  for (const FuzzTargetEntry& e : fuzz_targets) add(e.name);
  for (const ExampleEntry& e : examples) add(e.name);
  return listing;
}

}  // namespace

RunPlan PlanRun(const PlanInputs& in, std::span<const TestEntry> tests,
                std::span<const BenchmarkEntry> benchmarks,
                std::span<const FuzzTargetEntry> fuzz_targets,
                std::span<const ExampleEntry> examples) {
  RunPlan plan;
  Options& options = plan.options;
  options.parallel = in.startup_processors;

  const ReadResult read = ReadCommandLine(in.args, options);
  if (read.kind == ReadResult::Kind::kHelp) {
    Print(plan, Stream::kError, HelpListing(in.program, in.startup_processors));
    return End(plan, kExitPass);
  }
  if (read.kind == ReadResult::Kind::kError) return RejectWithHelp(plan, read.message, in);

  if (auto complaint = CheckParallel(options)) return RejectWithHelp(plan, *complaint, in);
  if (auto complaint = CheckFuzzCacheDir(options)) return RejectWithHelp(plan, *complaint, in);

  // Listing ends the run before the shuffle or the processor list is read.
  if (!options.list.empty()) {
    if (auto error = CheckPattern(in.match, options.list)) {
      Print(plan, Stream::kError, ListPatternComplaint(options.list, *error) + "\n");
      return End(plan, kExitFail);
    }
    std::string listing =
        ListNames(in.match, options.list, tests, benchmarks, fuzz_targets, examples);
    if (!listing.empty()) Print(plan, Stream::kOutput, std::move(listing));
    return End(plan, kExitPass);
  }

  // The run works on its own copies of the lists, so shuffling leaves the
  // registration order alone.
  plan.tests.assign(tests.begin(), tests.end());
  plan.benchmarks.assign(benchmarks.begin(), benchmarks.end());
  ShuffleSetting shuffle;
  if (auto complaint = ReadShuffle(options.shuffle, shuffle)) {
    Print(plan, Stream::kError, *complaint + "\n");
    return End(plan, kExitError);
  }
  if (shuffle.mode != ShuffleSetting::Mode::kOff) {
    const int64_t seed =
        shuffle.mode == ShuffleSetting::Mode::kSeed ? shuffle.seed : in.wall_clock_nanos();
    Print(plan, Stream::kOutput, "-test.shuffle " + std::to_string(seed) + "\n");
    Shuffler shuffler(seed);
    shuffler.Permute(std::span(plan.tests));
    shuffler.Permute(std::span(plan.benchmarks));
  }

  if (auto complaint =
          ReadProcessorList(options.cpu, in.current_processors, plan.processor_counts)) {
    Print(plan, Stream::kError, *complaint + "\n");
    return End(plan, kExitFail);
  }

  TestPhaseSettings& test_phase = plan.test_phase;
  test_phase.processor_counts = plan.processor_counts;
  test_phase.count = options.count;
  test_phase.failfast = options.failfast;
  test_phase.selection = PlanSelection(options.run, "-test.run", in.match);
  test_phase.examples = examples;
  test_phase.fuzz_targets = fuzz_targets;

  BenchPhaseSettings& bench_phase = plan.bench_phase;
  bench_phase.processor_counts = plan.processor_counts;
  bench_phase.count = options.count;
  bench_phase.target = options.benchtime;
  bench_phase.verbose = options.verbose;
  bench_phase.memory_columns = options.benchmem;
  // Without a pattern there is no benchmark phase to select for.
  if (!options.bench.empty()) {
    bench_phase.selection = PlanSelection(options.bench, "-test.bench", in.match);
  }
  return plan;
}

}  // namespace runner
