// The benchmark phase: each selected benchmark measured once per processor count
// and repetition, with the header, name column and result lines written as the
// measurements proceed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "runner/cli/pattern.h"
#include "runner/registry.h"
#include "runner/report/output.h"
#include "runner/run/measure.h"

namespace runner {

struct BenchPhaseSettings {
  std::vector<int64_t> processor_counts;  // one measurement each, in order
  uint64_t count = 1;                     // repetitions per processor count
  DurationOrCount target;
  bool verbose = false;
  bool memory_columns = false;
  PlannedSelection selection;  // from -test.bench
  std::string header;          // printed once, before the first result
  std::function<void(int64_t)> set_processor_count;
};

struct BenchPhaseResult {
  bool failed = false;
  // A bad -test.bench; nothing was measured.
  std::optional<std::string> complaint;
};

// Measures every benchmark of `benchmarks` that the settings select, in order.
BenchPhaseResult RunBenchmarks(std::span<const BenchmarkEntry> benchmarks,
                               const BenchPhaseSettings& settings, Output& out);

}  // namespace runner
