#include "tools/bench_diff/rank_sum.h"

#include <libalglib/statistics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace bench_diff {

namespace {

// Pooled samples in order, each tie group with twice its mean rank: ranks
// i+1 .. j share (i+1+j)/2, so twice that is a whole number and sums stay exact.
struct TieGroup {
  int64_t doubled_rank;
  int size;
};

std::vector<TieGroup> TieGroups(std::vector<double> pooled) {
  std::sort(pooled.begin(), pooled.end());
  std::vector<TieGroup> groups;
  for (std::size_t i = 0; i < pooled.size();) {
    std::size_t j = i;
    while (j < pooled.size() && pooled[j] == pooled[i]) ++j;
    groups.push_back({static_cast<int64_t>(i + 1 + j), static_cast<int>(j - i)});
    i = j;
  }
  return groups;
}

int64_t DoubledRankSum(std::span<const double> side, const std::vector<double>& pooled_sorted) {
  int64_t sum = 0;
  for (double v : side) {
    auto lower = std::lower_bound(pooled_sorted.begin(), pooled_sorted.end(), v);
    auto upper = std::upper_bound(pooled_sorted.begin(), pooled_sorted.end(), v);
    sum += (lower - pooled_sorted.begin()) + 1 + (upper - pooled_sorted.begin());
  }
  return sum;
}

double Choose(int n, int k) {
  double c = 1;
  for (int i = 1; i <= k; ++i) c = c * (n - k + i) / i;
  return c;
}

bool AllEqual(std::span<const double> a, std::span<const double> b) {
  const double first = a.empty() ? b.front() : a.front();
  auto same = [first](double v) { return v == first; };
  return std::all_of(a.begin(), a.end(), same) && std::all_of(b.begin(), b.end(), same);
}

}  // namespace

double ExactMannWhitneyPValue(std::span<const double> a, std::span<const double> b) {
  if (a.empty() || b.empty()) return 1;
  // Count the rank sums of the smaller side: fewer states, same test.
  if (b.size() < a.size()) std::swap(a, b);
  std::vector<double> pooled(a.begin(), a.end());
  pooled.insert(pooled.end(), b.begin(), b.end());
  const std::vector<TieGroup> groups = TieGroups(pooled);
  std::sort(pooled.begin(), pooled.end());
  const int n = static_cast<int>(a.size());
  const int total = static_cast<int>(pooled.size());

  // ways[k][s]: the number of ways to pick k of the samples seen so far with
  // doubled rank sum s. Counts reach C(total, n), well inside a double's range
  // and exact to its precision.
  const int64_t max_sum = static_cast<int64_t>(total) * (total + 1);
  std::vector<std::vector<double>> ways(n + 1, std::vector<double>(max_sum + 1, 0));
  ways[0][0] = 1;
  int seen = 0;
  int64_t reach = 0;  // the largest sum the samples seen so far can give
  for (const TieGroup& g : groups) {
    reach = std::min(max_sum, reach + g.size * g.doubled_rank);
    for (int k = std::min(n, seen + g.size); k >= 1; --k) {
      for (int c = 1; c <= std::min(k, g.size); ++c) {
        const double pick = Choose(g.size, c);
        const int64_t shift = c * g.doubled_rank;
        const std::vector<double>& from = ways[k - c];
        std::vector<double>& to = ways[k];
        for (int64_t s = reach; s >= shift; --s) {
          if (from[s - shift] != 0) to[s] += pick * from[s - shift];
        }
      }
    }
    seen += g.size;
  }

  const int64_t observed = DoubledRankSum(a, pooled);
  const int64_t doubled_mean = static_cast<int64_t>(n) * (total + 1);
  const int64_t distance = std::llabs(observed - doubled_mean);
  double extreme = 0;
  for (int64_t s = 0; s <= max_sum; ++s) {
    if (std::llabs(s - doubled_mean) >= distance) extreme += ways[n][s];
  }
  return std::min(1.0, extreme / Choose(total, n));
}

double MannWhitneyPValue(std::span<const double> a, std::span<const double> b) {
  if (a.empty() || b.empty()) return 1;
  // The library's tables assume no ties and at least 5 samples a side: below
  // that it answers 1, and with ties among few samples it understates p.
  if (a.size() + b.size() <= kExactPooledLimit || std::min(a.size(), b.size()) < 5) {
    return ExactMannWhitneyPValue(a, b);
  }
  // The library answers 0.0001, "as different as can be", when every value is
  // the same; there is no difference in ranks at all.
  if (AllEqual(a, b)) return 1;
  alglib::real_1d_array x, y;
  x.setcontent(static_cast<alglib::ae_int_t>(a.size()), a.data());
  y.setcontent(static_cast<alglib::ae_int_t>(b.size()), b.data());
  double both = 1, left = 1, right = 1;
  alglib::mannwhitneyutest(x, static_cast<alglib::ae_int_t>(a.size()), y,
                           static_cast<alglib::ae_int_t>(b.size()), both, left, right);
  return both;
}

}  // namespace bench_diff
