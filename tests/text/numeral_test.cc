// Decimal numerals: the plain form over the whole range of a signed 64-bit
// integer, alone and after a text.
#include "text/numeral.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace text {
namespace {

TEST(Numeral, PlainDecimalFormOverTheWholeRange) {
  struct Case {
    int64_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {10, "10"},
      {9999, "9999"},
      {-42, "-42"},
      {std::numeric_limits<int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Numeral(c.value).view(), c.text) << c.value;
    EXPECT_EQ(std::string("ab") + Numeral(c.value), std::string("ab") + c.text) << c.value;
  }
}

}  // namespace
}  // namespace text
