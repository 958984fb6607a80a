// What `make bench` measures and what it compares, as two tables: every routine
// with its peers and floors, and every ratio with its goal. The rest of the
// harness reads these tables and names no row itself, so adding a peer or a
// ratio is one line here.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runner/registry.h"

namespace bench {

using LoopFunction = void (*)(benchmark::State&);
// Runs n passes of a loop outside any timer, for the cycle counter.
using PassLoop = void (*)(int64_t n);

// A loop that Google Benchmark times: a peer (an obvious C++ way of doing the
// routine's work) or a floor (the least work the job needs).
struct LoopRow {
  std::string_view key;  // what ratios name; also its Google Benchmark name
  std::string_view label;
  LoopFunction function;
  // When set, the row's note gives cycles per pass, counted over this loop.
  PassLoop passes = nullptr;
  // When set, the row's note gives the bytes one iteration must copy and the
  // rate at which it copied them.
  uint64_t (*bytes_copied)() = nullptr;
  std::string_view remark = {};  // appended to the note
};

// One of the package's benchmarks. Its key is its name, the heading of its
// group and what ratios name for our runner's figure; `key/gb` names Google
// Benchmark's figure for the same routine.
struct RoutineRow {
  std::string_view key;
  runner::BenchmarkRoutine function;
  PassLoop passes = nullptr;  // as LoopRow::passes, for our runner's row
  std::vector<LoopRow> peers = {};
  std::vector<LoopRow> floors = {};
};

// A goal for a ratio's median: met when low <= median <= high, where a zero
// bound is no bound. A goal with neither bound is context only.
struct Goal {
  double low = 0;
  double high = 0;

  static constexpr Goal Within(double low, double high) { return {low, high}; }
  static constexpr Goal AtMost(double high) { return {0, high}; }
  static constexpr Goal Context() { return {}; }

  bool IsContext() const { return low == 0 && high == 0; }
  bool Met(double median) const {
    return (low == 0 || median >= low) && (high == 0 || median <= high);
  }
  std::string Text() const;  // "0.95-1.05", "<= 1.10" or "(context)"
};

// Stands for the denominator "the numerator routine's best peer": the peer
// with the lowest median ns/op over all rounds, chosen once and then used in
// every round. Taking each round's fastest peer instead would pick whichever
// happened to be least disturbed, and on a shared machine would bias the ratio
// against the routine.
inline constexpr std::string_view kBestPeer = "best peer";

// numerator / denominator, taken within each round so that drift between
// rounds cancels, then the median over the rounds.
struct RatioRow {
  std::string_view name;
  std::string_view numerator;    // a row's key
  std::string_view denominator;  // a row's key, or kBestPeer
  Goal goal;
};

const std::vector<RoutineRow>& Routines();
const std::vector<RatioRow>& Ratios();

}  // namespace bench
