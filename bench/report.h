// The table that `make bench` prints: every series' medians over the rounds
// with their run-to-run spread, then every ratio with its goal and verdict.
#pragma once

#include <vector>

#include "bench/alloc_tally.h"
#include "bench/figures.h"

namespace bench {

// Writes the table to standard output. Returns false, with the reason on
// standard error, if there is nothing to summarise.
bool PrintReport(const Layout& layout, const std::vector<ResolvedRatio>& ratios,
                 const std::vector<RoundRecord>& rounds, Tally google_benchmark_own);

}  // namespace bench
