// Whether two sides differ by more than their noise: the rank-sum test. The
// medians, spreads and geometric means are the shared statistics library's
// (tools/stats).
#pragma once

#include <cstddef>
#include <span>

namespace bench_diff {

// Two-sided p-value of the rank-sum (Mann-Whitney U) test: how likely a
// difference in ranks at least this large is when both sides come from one
// distribution. 1 when either side is empty.
double MannWhitneyPValue(std::span<const double> a, std::span<const double> b);

// The same, from the exact distribution of the rank sum over every way of
// splitting the pooled samples into the two sides, ties taking their mean rank.
// Exact for any samples; its cost grows with the square of the pooled count
// times the smaller side, so it serves small samples.
double ExactMannWhitneyPValue(std::span<const double> a, std::span<const double> b);

// Up to this many pooled samples, and whenever a side has fewer than 5, the
// exact distribution is used (about a quarter of a second at the limit, for
// -test.count=100 on both sides); above it, the library's normal approximation,
// which is close unless nearly all values tie, where it can understate p by half.
inline constexpr std::size_t kExactPooledLimit = 200;

}  // namespace bench_diff
