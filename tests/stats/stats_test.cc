// The shared statistics: a list of samples summarised, its one spread, and the
// geometric mean, each as a table of cases.
#include "tools/stats/stats.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace stats {
namespace {

using Samples = std::vector<double>;

constexpr double kInfinite = std::numeric_limits<double>::infinity();

TEST(Summarize, MedianMinMaxCountAndSpread) {
  struct Case {
    Samples samples;
    double median, min, max, spread;
  };
  const Case cases[] = {
      {{3, 1, 2}, 2, 1, 3, 50},
      {{4, 1, 3, 2}, 2.5, 1, 4, 60},  // even count: mean of the middle two
      {{10, 10, 10, 11}, 10, 10, 11, 10},
      // The larger of the two distances from the median, on either side: not
      // the whole range (40% here) over the median.
      {{100, 90, 130}, 100, 90, 130, 30},
      {{100, 70, 110}, 100, 70, 110, 30},
      {{7}, 7, 7, 7, 0},
      {{-4, -2, -3}, -3, -4, -2, 100.0 / 3},  // a percentage of the median's size
      {{0, 0, 0}, 0, 0, 0, 0},
      {{0, 0, 5}, 0, 0, 5, kInfinite},  // no percentage of nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.samples));
    const Summary s = Summarize(c.samples);
    EXPECT_EQ(s.count, c.samples.size());
    EXPECT_DOUBLE_EQ(s.median, c.median);
    EXPECT_DOUBLE_EQ(s.min, c.min);
    EXPECT_DOUBLE_EQ(s.max, c.max);
    EXPECT_DOUBLE_EQ(SpreadPercent(s), c.spread);
  }
  const Summary none = Summarize(Samples{});
  EXPECT_EQ(none.count, 0u);
  EXPECT_EQ(SpreadPercent(none), 0);
}

TEST(GeometricMean, OfRatios) {
  struct Case {
    Samples values;
    double mean;
  };
  const Case cases[] = {
      {{2, 8}, 4}, {{0.5, 2}, 1}, {{3}, 3}, {{1, 10, 100}, 10}, {{}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(GeometricMean(c.values), c.mean, 1e-12) << testing::PrintToString(c.values);
  }
}

}  // namespace
}  // namespace stats
