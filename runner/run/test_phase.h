// The test phase: every pass over the processor counts and repetitions. Each
// selected test runs on a thread of its own while the runner waits; a test
// that runs in parallel pauses, and the pass goes on once every serial test
// of it has run.
// The selected examples follow the tests of each pass, one at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runner/cli/pattern.h"
#include "runner/registry.h"
#include "runner/run/test_context.h"

namespace runner {

struct TestPhaseSettings {
  std::vector<int64_t> processor_counts;  // one pass each, in order
  uint64_t count = 1;                     // repetitions per pass
  bool failfast = false;
  PlannedSelection selection;  // from -test.run
  // Run after each pass's tests, those that -test.run selects; the list
  // outlives the phase.
  std::span<const ExampleEntry> examples;
  // Run as tests after the tests of each pass, selected as they are.
  std::span<const FuzzTargetEntry> fuzz_targets;
  // Applies a pass's processor count.
  std::function<void(int64_t)> set_processor_count;
};

struct TestPhaseResult {
  bool ran_any = false;  // a test or an example ran
  bool failed = false;
  // A bad -test.run, met as the first pass began; nothing ran.
  std::optional<std::string> complaint;
};

// `context` is made over the selection in `settings` (TestRunSettings).
TestPhaseResult RunTests(std::span<const TestEntry> tests, const TestPhaseSettings& settings,
                         TestContext& context);

// A top-level routine of a pass: a test, or a fuzz target run as one.
// `call(entry, &t)` runs it.
struct PassEntry {
  std::string_view name;
  void (*call)(void* entry, TestHandle* t);
  void* entry;
};

// Runs the given top-level tests once, in order, each on a thread of its own,
// and then the parallel ones together; true if all passed.
bool RunPass(std::span<const PassEntry> tests, TestContext& context);

}  // namespace runner
