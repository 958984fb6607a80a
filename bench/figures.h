// The figures the harness records: the tables of bench/rows.h laid out as one
// series per printed row, one record per round indexed by series, and the
// ratio rows checked and resolved against the series before anything is
// measured, so that a mistyped key stops the run at once with its name rather
// than after minutes of measuring.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/rows.h"

namespace bench {

struct Sample {
  double ns_per_op = 0;
  double bytes_per_op = 0;
  double allocs_per_op = 0;
  // The thread's processor time per op: unlike the clock, it does not grow
  // while other processes hold the processor, so on a busy machine it shows
  // whether two timings differ by method or by disturbance.
  double cpu_ns_per_op = 0;
  double cycles_per_op = 0;  // for rows with a pass loop
};

enum class SeriesKind { kOurs, kGoogleBenchmark, kIndependentCount, kPeer, kFloor };

// One printed row.
struct Series {
  std::string key;
  SeriesKind kind;
  size_t routine;                 // index of its group in the routines table
  const LoopRow* loop = nullptr;  // for peers and floors
  bool timed() const { return kind != SeriesKind::kIndependentCount; }
};

// Where one routine's rows are among the series.
struct Group {
  const RoutineRow* routine = nullptr;
  size_t ours = 0, gb = 0, count = 0;
  std::vector<size_t> peers = {}, floors = {};
};

class Layout {
 public:
  // Lays out the routines table in print order: per routine ours, Google
  // Benchmark, the independent count, the peers, the floors. Returns the
  // reason when a key is empty, repeated or not a plain name (keys are also
  // Google Benchmark filters).
  static std::optional<Layout> Build(const std::vector<RoutineRow>& routines, std::string& error);

  const std::vector<Series>& series() const { return series_; }
  const std::vector<Group>& groups() const { return groups_; }
  std::optional<size_t> Find(std::string_view key) const;

 private:
  std::vector<Series> series_;
  std::vector<Group> groups_;
};

// Every figure of one round.
struct RoundRecord {
  std::vector<Sample> samples;     // by series
  std::vector<bool> counts_equal;  // by group: ours' counts equal the independent count
  double cycles_per_ns = 0;        // the calibrated clock rate
  bool cycle_counter = false;      // cycles/op read from the counter, not calibrated
};

struct ResolvedRatio {
  const RatioRow* row = nullptr;
  size_t numerator = 0;
  std::optional<size_t> denominator = {};  // none: the best peer of the numerator's group
};

// Checks every ratio row against the layout and resolves its keys. Returns the
// reason for the first ratio that names no timed row, asks for the best peer
// of something that is not a routine with peers, or repeats a name.
std::optional<std::vector<ResolvedRatio>> ResolveRatios(const Layout& layout,
                                                        const std::vector<RatioRow>& ratios,
                                                        std::string& error);

}  // namespace bench
