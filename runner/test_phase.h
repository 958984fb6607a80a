// The test phase: every pass over the processor counts and repetitions, each
// selected test on a thread of its own while the runner waits.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "runner/registry.h"
#include "runner/test_context.h"

namespace runner {

struct TestPhaseSettings {
  std::vector<int64_t> processor_counts;  // one pass each, in order
  uint64_t count = 1;                 // repetitions per pass
  bool failfast = false;
  // Selects tests by name; empty selects every test. Made on first use, so a
  // run that starts no pass never compiles its pattern.
  std::function<std::function<bool(std::string_view)>()> make_selector;
  // Applies a pass's processor count.
  std::function<void(int64_t)> set_processor_count;
};

struct TestPhaseResult {
  bool ran_any = false;
  bool failed = false;
};

TestPhaseResult RunTests(std::span<const TestEntry> tests, const TestPhaseSettings& settings,
                         TestContext& context);

// Runs one test routine on a thread of its own and reports it; true if it passed.
bool RunOneTest(const TestEntry& test, TestContext& context);

}  // namespace runner
