// Whole command lines through the start of a run. The input is cut at each NUL
// byte into arguments; the plan for them is made as a real run makes it, and
// the run itself is a stub that compiles the selections and records what would
// run. What must hold: the plan prints whole lines and ends with a known status,
// a help listing comes exactly with the complaints that call for it, listing
// mode prints registered names in order, a plan that goes on has checked every
// value it runs with, options read back from their own text forms, and a
// selected name's parent is selected.
#include <algorithm>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fuzz/property.h"
#include "runner/cli/duration_text.h"
#include "runner/cli/options.h"
#include "runner/cli/pattern.h"
#include "runner/run.h"
#include "runner/run/run_plan.h"

namespace {

using fuzz::Require;
using namespace runner;

constexpr std::string_view kProgram = "./ch11_test";
constexpr int64_t kStartupProcessors = 3;
constexpr int64_t kClockSeed = 1'700'000'000'123'456'789;

// The names this executable registers; nothing is ever called.
const TestEntry kTests[] = {{"TestAdd", nullptr}};
const BenchmarkEntry kBenchmarks[] = {{"BenchmarkAdd", nullptr},
                                      {"BenchmarkStringSprintf", nullptr},
                                      {"BenchmarkStringAdd", nullptr},
                                      {"BenchmarkStringBuilder", nullptr}};

int64_t FixedClock() { return kClockSeed; }

std::vector<std::string_view> SplitArguments(std::string_view input) {
  std::vector<std::string_view> args;
  if (input.empty()) return args;
  for (size_t start = 0;;) {
    const size_t nul = input.find('\0', start);
    args.push_back(input.substr(start, nul - start));
    if (nul == std::string_view::npos) break;
    start = nul + 1;
  }
  return args;
}

Options StartupDefaults() {
  Options options;
  options.parallel = kStartupProcessors;
  return options;
}

// Each option that differs from its default, as "-name=value" in its text form.
std::vector<std::string> TextForms(const Options& options) {
  const Options defaults = StartupDefaults();
  std::vector<std::string> args;
  for (const OptionRow& row : kOptionTable) {
    std::visit(
        [&](auto field) {
          const auto& value = options.*field;
          if (value == defaults.*field) return;
          using T = std::decay_t<decltype(value)>;
          std::string text;
          if constexpr (std::is_same_v<T, bool>) {
            text = value ? "true" : "false";
          } else if constexpr (std::is_same_v<T, std::string>) {
            text = value;
          } else if constexpr (std::is_same_v<T, DurationOrCount>) {
            text = DurationOrCountText(value);
          } else if (row.kind == OptionKind::kDuration) {
            text = DurationText(static_cast<int64_t>(value));
          } else {
            text = std::to_string(value);
          }
          args.push_back("-" + std::string(row.name) + "=" + text);
        },
        row.field);
  }
  return args;
}

void RequireReadsBackFromTextForms(const Options& options) {
  const std::vector<std::string> owned = TextForms(options);
  const std::vector<std::string_view> args(owned.begin(), owned.end());
  Options back = StartupDefaults();
  const ReadResult read = ReadCommandLine(args, back);
  Require(read.kind == ReadResult::Kind::kOk, "the options' text forms are read without error");
  Require(back == options, "the options' text forms read back to the same options");
}

template <typename Entry>
bool SameNames(std::span<const Entry> a, std::span<const Entry> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const Entry& x, const Entry& y) { return x.name == y.name; });
}

template <typename Entry>
bool IsPermutationOf(std::span<const Entry> order, std::span<const Entry> registered) {
  std::vector<std::string_view> a, b;
  for (const Entry& e : order) a.push_back(e.name);
  for (const Entry& e : registered) b.push_back(e.name);
  return std::is_permutation(a.begin(), a.end(), b.begin(), b.end());
}

// Listing mode prints each matching name once, tests first, in registration order.
void RequireListingOfRegisteredNames(std::string_view listing) {
  std::vector<std::string_view> registered;
  for (const TestEntry& e : kTests) registered.push_back(e.name);
  for (const BenchmarkEntry& e : kBenchmarks) registered.push_back(e.name);
  auto next = registered.begin();
  while (!listing.empty()) {
    const size_t end = listing.find('\n');
    const std::string_view name = listing.substr(0, end);
    next = std::find(next, registered.end(), name);
    Require(next != registered.end(), "listed names are registered names, in order");
    ++next;
    listing.remove_prefix(end + 1);
  }
}

// The names the stub run selects, in run order: what a real run would call.
struct WouldRun {
  std::vector<std::string_view> tests;
  std::vector<std::string_view> benchmarks;
};

void RequireSelectionIsSound(const Selection& selection, std::string_view pattern,
                             std::string_view name) {
  if (pattern.empty()) Require(selection.Selects(name), "an empty pattern selects every name");
  // Levels beyond the shorter side are not looked at: cutting a level off a
  // selected name keeps it selected.
  const std::string child = std::string(name) + "/sub";
  if (selection.Selects(child)) Require(selection.Selects(name), "a selected child's parent is");
}

WouldRun StubRun(const RunPlan& plan) {
  WouldRun would;
  const Options& options = plan.options;
  if (options.fuzzworker) return would;
  // With -test.count=0 no pass over the tests starts, so -test.run is never compiled.
  if (options.count > 0) {
    Selection selection;
    if (auto message = Selection::Compile(options.run, "-test.run", selection)) {
      Require(message->find(" of -test.run (") != std::string::npos, "the message names -test.run");
      return would;
    }
    for (const TestEntry& e : plan.tests) {
      RequireSelectionIsSound(selection, options.run, e.name);
      if (selection.Selects(e.name)) would.tests.push_back(e.name);
    }
  }
  if (!options.bench.empty()) {
    Selection selection;
    if (auto message = Selection::Compile(options.bench, "-test.bench", selection)) {
      Require(message->find(" of -test.bench (") != std::string::npos,
              "the message names -test.bench");
      return would;
    }
    for (const BenchmarkEntry& e : plan.benchmarks) {
      RequireSelectionIsSound(selection, options.bench, e.name);
      if (selection.Selects(e.name)) would.benchmarks.push_back(e.name);
    }
  }
  return would;
}

void RequirePlanIsSound(const RunPlan& plan, std::span<const std::string_view> args) {
  std::string out, err;
  for (const RunPlan::Write& write : plan.writes) {
    Require(!write.text.empty() && write.text.back() == '\n', "whole lines only");
    (write.stream == RunPlan::Stream::kOutput ? out : err) += write.text;
  }
  const std::string help = HelpListing(kProgram, kStartupProcessors);
  const bool with_help = err.ends_with(help);

  Options read_options = StartupDefaults();
  const ReadResult read = ReadCommandLine(args, read_options);
  if (read.kind == ReadResult::Kind::kHelp) {
    Require(plan.exit_status == kExitPass && out.empty() && err == help,
            "help prints the listing alone and passes");
    return;
  }
  if (read.kind == ReadResult::Kind::kError) {
    Require(plan.exit_status == kExitError && out.empty() && err == read.message + "\n" + help,
            "an option error prints its message and the listing");
    return;
  }
  RequireReadsBackFromTextForms(read_options);
  Require(plan.options == read_options, "the plan runs with the options as read");
  const Options& options = plan.options;
  if (with_help) {
    Require(plan.exit_status == kExitError && out.empty(), "a bad value with the listing is 2");
    Require(options.parallel < 1 || (!options.fuzz.empty() && options.fuzzcachedir.empty()),
            "only the parallel and fuzz cache checks show the listing");
    return;
  }
  Require(options.parallel >= 1, "a plan past the checks has a positive parallel");
  Require(options.fuzz.empty() || !options.fuzzcachedir.empty(), "fuzz needs its cache dir");

  if (!options.list.empty()) {
    Require(plan.exit_status.has_value(), "listing mode ends the run");
    if (*plan.exit_status == kExitFail) {
      Require(out.empty() && err.starts_with("testing: invalid regexp in -test.list ("),
              "a bad listing pattern is 1 with its complaint");
    } else {
      Require(*plan.exit_status == kExitPass && err.empty(), "listing passes quietly");
      RequireListingOfRegisteredNames(out);
    }
    return;
  }

  ShuffleSetting shuffle;
  const bool shuffle_ok = ParseShuffle(options.shuffle, shuffle) == ValueError::kNone;
  std::string shuffle_line;
  if (shuffle_ok && shuffle.mode != ShuffleSetting::Mode::kOff) {
    const int64_t seed = shuffle.mode == ShuffleSetting::Mode::kOn ? kClockSeed : shuffle.seed;
    shuffle_line = "-test.shuffle " + std::to_string(seed) + "\n";
  }
  Require(out == shuffle_line, "standard output holds the shuffle line and nothing else");
  if (!shuffle_ok) {
    Require(plan.exit_status == kExitError && err.starts_with("testing: -shuffle should be"),
            "a bad shuffle is 2 with its complaint");
    return;
  }
  if (plan.exit_status) {
    Require(*plan.exit_status == kExitFail && err.starts_with("testing: invalid value ") &&
                err.ends_with(" for -test.cpu\n"),
            "the last early end is a bad processor list");
    return;
  }
  Require(err.empty(), "a plan that goes on has complained of nothing");
  Require(!plan.processor_counts.empty(), "at least one pass");
  for (const int64_t count : plan.processor_counts) Require(count > 0, "positive counts only");
  Require(IsPermutationOf<TestEntry>(plan.tests, kTests) &&
              IsPermutationOf<BenchmarkEntry>(plan.benchmarks, kBenchmarks),
          "the run's order holds every registered entry once");
  if (shuffle.mode == ShuffleSetting::Mode::kOff) {
    Require(SameNames<TestEntry>(plan.tests, kTests) &&
                SameNames<BenchmarkEntry>(plan.benchmarks, kBenchmarks),
            "without a shuffle the run keeps registration order");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string_view> args = SplitArguments(fuzz::AsText(data, size));
  // Any argument may end up compiled as a pattern.
  if (!std::ranges::all_of(args, fuzz::CheapToCompile)) return 0;
  PlanInputs inputs;
  inputs.program = kProgram;
  inputs.args = args;
  inputs.startup_processors = kStartupProcessors;
  inputs.current_processors = kStartupProcessors;
  inputs.wall_clock_nanos = &FixedClock;
  const RunPlan plan = PlanRun(inputs, kTests, kBenchmarks, {}, {});
  RequirePlanIsSound(plan, args);
  if (!plan.exit_status) {
    StubRun(plan);
    // The same command line gives the same plan: a seed repeats its order.
    const RunPlan again = PlanRun(inputs, kTests, kBenchmarks, {}, {});
    Require(SameNames<TestEntry>(again.tests, plan.tests) &&
                SameNames<BenchmarkEntry>(again.benchmarks, plan.benchmarks),
            "one seed, one order");
  }
  return 0;
}
