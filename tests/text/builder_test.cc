// The growable text: appends land in order whatever the block boundaries, the
// buffer grows from nothing in doubling blocks the allocation counters see, and
// a move hands the text over without copying it.
#include "text/builder.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "runner/alloc/counters.h"

namespace text {
namespace {

TEST(Builder, KeepsEveryAppendInOrderAcrossBlockBoundaries) {
  const std::string long_piece(100, 'z');
  struct Case {
    const char* what;
    std::string_view piece;
    int count;
  } cases[] = {
      {"empty appends", "", 5},
      {"single bytes", "x", 100},
      {"pieces that straddle a block's end", "0123456789", 20},
      {"one piece longer than a doubled block", long_piece, 1},
  };
  for (const Case& c : cases) {
    std::string expected;
    Builder builder;
    EXPECT_EQ(builder.view(), "") << c.what;
    for (int k = 0; k < c.count; k++) {
      builder.Append(c.piece);
      expected += c.piece;
    }
    EXPECT_EQ(builder.view(), expected) << c.what;
  }
}

TEST(Builder, GrowsFromNothingInDoublingBlocksThatTheCountersSee) {
  runner::alloc::Totals before = runner::alloc::ReadTotals();
  {
    Builder builder;
    EXPECT_EQ(runner::alloc::ReadTotals().allocations, before.allocations) << "storage up front";
    for (int k = 0; k < 1000; k++) builder.Append("abcd");  // 4,000 bytes
  }
  runner::alloc::Totals after = runner::alloc::ReadTotals();
  // 32, 64, ..., 4,096: eight blocks, 8,160 bytes in all.
  EXPECT_EQ(after.allocations - before.allocations, 8u);
  EXPECT_EQ(after.bytes - before.bytes, 8'160u);
}

TEST(Builder, AMoveHandsTheTextOverWithoutCopyingIt) {
  Builder first;
  first.Append("numerals");
  const char* storage = first.view().data();
  Builder second(std::move(first));
  EXPECT_EQ(second.view(), "numerals");
  EXPECT_EQ(second.view().data(), storage);
  EXPECT_EQ(first.view(), "");  // NOLINT: a moved-from builder is empty and usable
  first.Append("again");
  EXPECT_EQ(first.view(), "again");
}

}  // namespace
}  // namespace text
