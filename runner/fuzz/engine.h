// runner/fuzz/engine.h
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace runner::internal {

// One prepared fuzz target, as the engine drives it.
struct FuzzTargetForEngine {
  std::string_view name;           // "FuzzParse"
  std::vector<std::string> seeds;  // raw bytes of each seed input, in the order added
  // Runs the target's check on one input as a test that prints nothing.
  // Returns whether it passed; on failure `messages` holds the test's failure
  // messages, decorated as a failing test's lines are ("    file.cc:12: ...\n").
  // Thread-compatible, called from one thread at a time.
  std::function<bool(std::span<const std::uint8_t> input, std::string& messages)> check;
};

struct FuzzEngineSettings {
  std::string executable;  // the path the process was started by (argv[0])
  std::string
      stored_inputs_dir;  // the target's folder of stored inputs: <package's folder>/<target name>
  std::string cache_dir;  // -test.fuzzcachedir (not empty)
  int64_t fuzz_time_ns = 0;      // -test.fuzztime as a duration; 0 with count 0: no limit
  int64_t fuzz_time_count = 0;   // -test.fuzztime as a count of inputs; 0 when a duration
  int64_t minimize_time_ns = 0;  // -test.fuzzminimizetime as a duration (default 60 s)
  int64_t minimize_time_count = 0;
  bool worker = false;   // -test.fuzzworker
  bool verbose = false;  // -test.v
};

// Whether this build was made with the fuzzing engine.
bool FuzzEngineAvailable();

// Fuzzes the target: prints the report lines (a result line for the target,
// what was found: the failure's messages, where the input was written and the
// command that re-runs it; then the summary) and returns the exit status
// (0 when nothing was found in the time given, 1 when an input failed).
// Called by the run only when -test.fuzz matches exactly this one target and
// every start-up check has passed. In a build without the engine it is not
// called: the run complains instead (see FuzzEngineAvailable).
int RunFuzzEngine(const FuzzTargetForEngine& target, const FuzzEngineSettings& settings);

}  // namespace runner::internal
