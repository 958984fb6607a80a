// The table that `make bench` prints: every series' medians over the rounds
// with their run-to-run spread, then every ratio with its goal and verdict.
#pragma once

#include <vector>

#include "bench/alloc_tally.h"
#include "bench/figures.h"

namespace bench {

// A figure over the rounds.
struct Summary {
  double median = 0;
  double low = 0;
  double high = 0;
  // The run-to-run spread, (high - low) / median as a percentage: a difference
  // between two figures smaller than their spreads is within the noise.
  double SpreadPercent() const { return median == 0 ? 0 : (high - low) / median * 100; }
};

// The median, lowest and highest of a non-empty list.
Summary Summarize(std::vector<double> values);

// Writes the table to standard output. Returns false, with the reason on
// standard error, if there is nothing to summarise.
bool PrintReport(const Layout& layout, const std::vector<ResolvedRatio>& ratios,
                 const std::vector<RoundRecord>& rounds, Tally google_benchmark_own);

}  // namespace bench
