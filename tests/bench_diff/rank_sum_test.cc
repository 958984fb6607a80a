// The rank-sum test's p-value against a brute-force enumeration, published
// critical values and hand-worked cases, with and without ties.
#include "tools/bench_diff/rank_sum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace bench_diff {
namespace {

using Samples = std::vector<double>;

// The reference: every way of choosing which pooled samples are a's, the
// rank sum of each with mean ranks for ties, and the share at least as far
// from the middle as the observed one.
double BruteForcePValue(const Samples& a, const Samples& b) {
  Samples pooled = a;
  pooled.insert(pooled.end(), b.begin(), b.end());
  const int total = static_cast<int>(pooled.size());
  std::vector<double> rank(total);
  for (int i = 0; i < total; ++i) {
    double below = 0, equal = 0;
    for (double v : pooled) (v < pooled[i] ? below : equal) += v <= pooled[i];
    rank[i] = below + (equal + 1) / 2;
  }
  const int n = static_cast<int>(a.size());
  double observed = 0;
  for (int i = 0; i < n; ++i) observed += rank[i];
  const double middle = n * (total + 1) / 2.0;
  int64_t all = 0, extreme = 0;
  for (uint32_t mask = 0; mask < (1u << total); ++mask) {
    if (std::popcount(mask) != n) continue;
    double sum = 0;
    for (int i = 0; i < total; ++i) sum += (mask >> i & 1) ? rank[i] : 0;
    ++all;
    extreme += std::fabs(sum - middle) >= std::fabs(observed - middle) - 1e-9;
  }
  return static_cast<double>(extreme) / static_cast<double>(all);
}

TEST(ExactPValue, HandWorkedCases) {
  struct Case {
    Samples a, b;
    double p;
  };
  const Case cases[] = {
      // Separated samples: only the two most extreme of C(n+m, n) splits.
      {{1, 2, 3}, {4, 5, 6}, 2.0 / 20},
      {{1, 2, 3, 4}, {5, 6, 7, 8}, 2.0 / 70},
      {{5, 6, 7, 8}, {1, 2, 3, 4}, 2.0 / 70},
      {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, 2.0 / 252},
      {{1, 2, 3, 4}, {5, 6, 7, 8, 9, 10}, 2.0 / 210},
      {{1}, {2}, 1},  // both splits are as extreme
      {{1, 2, 3}, {1, 2, 3}, 1},
      {{7, 7, 7, 7, 7}, {7, 7, 7, 7, 7}, 1},  // no difference in ranks at all
      // Ties: mean ranks 1.5 1.5 3.5 3.5 5.5 5.5; a's sum 6.5 is 4 below the
      // middle 10.5, and of the 20 splits 2 sum to 6.5 and 2 to 14.5.
      {{1, 1, 2}, {2, 3, 3}, 4.0 / 20},
      // Two values only: the count of a's high values decides. One of 5 highs
      // in a: splits with 0, 1, 4 or 5 highs in a, (1 + 25 + 25 + 1) of 252.
      {{100, 100, 100, 100, 101}, {100, 101, 101, 101, 101}, 52.0 / 252},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(ExactMannWhitneyPValue(c.a, c.b), c.p, 1e-12)
        << testing::PrintToString(c.a) << " vs " << testing::PrintToString(c.b);
    EXPECT_NEAR(BruteForcePValue(c.a, c.b), c.p, 1e-12) << "the reference disagrees";
  }
}

TEST(ExactPValue, AgreesWithBruteForceOnRandomSmallSamplesWithTies) {
  std::mt19937 random(16);
  for (int round = 0; round < 300; ++round) {
    const int n = 1 + static_cast<int>(random() % 8);
    const int m = 1 + static_cast<int>(random() % 8);
    const int levels = 1 + static_cast<int>(random() % 6);  // few levels: many ties
    Samples a(n), b(m);
    for (double& v : a) v = static_cast<double>(random() % levels);
    for (double& v : b) v = static_cast<double>(random() % levels) + (round % 2);
    EXPECT_NEAR(ExactMannWhitneyPValue(a, b), BruteForcePValue(a, b), 1e-12)
        << testing::PrintToString(a) << " vs " << testing::PrintToString(b);
  }
}

// Samples with U = u, U counting the pairs where a's value is above b's: a
// starts below all of b and its largest values move up past b's one by one.
void WithU(int n, int m, int u, Samples& a, Samples& b) {
  std::vector<int> position(n);
  for (int i = 0; i < n; ++i) position[i] = i;
  for (int i = n - 1; i >= 0 && u > 0; --i) {
    const int move = std::min(u, m);
    position[i] += move;
    u -= move;
  }
  std::vector<bool> in_a(n + m, false);
  for (int p : position) in_a[p] = true;
  a.clear();
  b.clear();
  for (int i = 0; i < n + m; ++i) (in_a[i] ? a : b).push_back(i + 1);
}

// Published two-tailed critical values of U at the 0.05 level: a U at or
// below the value is significant, one above it is not.
TEST(PValue, MatchesPublishedCriticalValues) {
  struct Critical {
    int n, m, u;
  };
  const Critical table[] = {
      {3, 5, 0},   {3, 7, 1},    {3, 10, 3},   {4, 4, 0},    {4, 6, 2},     {4, 8, 4},
      {4, 10, 5},  {5, 5, 2},    {5, 7, 5},    {5, 10, 8},   {6, 6, 5},     {6, 8, 8},
      {6, 10, 11}, {7, 7, 8},    {7, 10, 14},  {8, 8, 13},   {8, 10, 17},   {9, 9, 17},
      {9, 10, 20}, {10, 10, 23}, {12, 12, 37}, {15, 15, 64}, {20, 20, 127},
  };
  for (const Critical& c : table) {
    Samples a, b;
    WithU(c.n, c.m, c.u, a, b);
    EXPECT_LE(MannWhitneyPValue(a, b), 0.05) << c.n << "+" << c.m << " U=" << c.u;
    WithU(c.n, c.m, c.u + 1, a, b);
    EXPECT_GT(MannWhitneyPValue(a, b), 0.05) << c.n << "+" << c.m << " U=" << c.u + 1;
  }
}

// Above the exact range the library answers; there its approximation must be
// close to the exact figure.
TEST(PValue, LibraryAgreesWithExactAboveTheExactRange) {
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0, 1);
  for (double shift : {0.0, 0.3, 0.6}) {
    Samples a(101), b(101);
    for (double& v : a) v = noise(random);
    for (double& v : b) v = noise(random) + shift;
    const double exact = ExactMannWhitneyPValue(a, b);
    const double p = MannWhitneyPValue(a, b);
    EXPECT_NEAR(p, exact, std::max(0.1 * exact, 2e-4)) << "shift " << shift;
  }
}

TEST(PValue, IdenticalValuesAreNoDifferenceAtAnySize) {
  for (std::size_t n : {4, 10, 150}) {
    const Samples a(n, 9988), b(n, 9988);
    EXPECT_EQ(MannWhitneyPValue(a, b), 1) << n;
  }
}

TEST(PValue, FewSamplesOnOneSideStillExact) {
  // 4 against 120 is above the pooled limit, yet the library has no answer
  // for fewer than 5 a side: four values above all others are 2 / C(124, 4).
  Samples a = {1000, 1001, 1002, 1003}, b;
  for (int i = 0; i < 120; ++i) b.push_back(i);
  const double splits = 124.0 * 123 * 122 * 121 / 24;
  EXPECT_NEAR(MannWhitneyPValue(a, b), 2 / splits, 1e-15);
}

TEST(PValue, EmptySideIsNoEvidence) {
  EXPECT_EQ(MannWhitneyPValue(Samples{}, Samples{1, 2}), 1);
  EXPECT_EQ(MannWhitneyPValue(Samples{1, 2}, Samples{}), 1);
}

}  // namespace
}  // namespace bench_diff
