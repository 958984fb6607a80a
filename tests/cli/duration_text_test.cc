/*
 * Feeds DurationText nanosecond counts from zero through each unit up to both ends of int64_t and
 * compares the exact text, sign and fraction included.
 */
#include "runner/cli/duration_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace runner {
namespace {

TEST(DurationTextTest, WritesLargestUnitFirstWithoutLeadingZeroUnits) {
  constexpr int64_t kSecond = 1'000'000'000;
  // The last row's magnitude is one more than int64_t can hold as a positive number, so a writer
  // that simply negates its input cannot produce it. Once minutes appear the seconds stay, even at
  // zero: 60 * kSecond gives "1m0s".
  const struct {
    int64_t nanoseconds;
    std::string_view text;
  } cases[] = {
      {0, "0s"},
      {1, "1ns"},
      {999, "999ns"},
      {1'000, "1\u00b5s"},
      {1'500, "1.5\u00b5s"},
      {1'000'000, "1ms"},
      {1'234'567, "1.234567ms"},
      {500'000'000, "500ms"},
      {999'999'999, "999.999999ms"},
      {kSecond, "1s"},
      {kSecond + kSecond / 2, "1.5s"},
      {kSecond + 1, "1.000000001s"},
      {60 * kSecond, "1m0s"},
      {90 * kSecond, "1m30s"},
      {600 * kSecond, "10m0s"},
      {3600 * kSecond, "1h0m0s"},
      {3600 * kSecond + 1, "1h0m0.000000001s"},
      {-1, "-1ns"},
      {-(kSecond + kSecond / 2), "-1.5s"},
      {std::numeric_limits<int64_t>::max(), "2562047h47m16.854775807s"},
      {std::numeric_limits<int64_t>::min(), "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DurationText(c.nanoseconds), c.text) << c.nanoseconds;
  }
}

}  // namespace
}  // namespace runner
