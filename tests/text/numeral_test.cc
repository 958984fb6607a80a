// Decimal numerals: the plain form over the whole range of a signed 64-bit
// integer, alone and after a text.
#include "text/numeral.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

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
      // Either side of the change from digits made in one word to the table.
      {99'999'999, "99999999"},
      {100'000'000, "100000000"},
      {-99'999'999, "-99999999"},
      {-100'000'000, "-100000000"},
      {std::numeric_limits<int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Numeral(c.value).view(), c.text) << c.value;
    EXPECT_EQ(std::string("ab") + Numeral(c.value), std::string("ab") + c.text) << c.value;
  }
}

// The word arithmetic divides exactly only within its lanes' ranges; a slip
// shows as a wrong digit somewhere. Every value below 10^6 and a stride through
// the rest of the one-word range, against the standard conversion.
TEST(Numeral, AgreesWithTheStandardConversionThroughTheOneWordRange) {
  auto check = [](int64_t value) {
    char want[24];
    std::string_view expected(
        want, static_cast<size_t>(std::to_chars(want, want + sizeof want, value).ptr - want));
    Numeral numeral(value);
    std::string_view got = numeral.view();
    if (got != expected) ADD_FAILURE() << value << ": got \"" << got << "\"";
    return got == expected;
  };
  for (int64_t v = 0; v < 1'000'000; v++) {
    if (!check(v) || !check(-v)) return;
  }
  for (int64_t v = 1'000'000; v < 100'000'000; v += 997) {
    if (!check(v) || !check(-v)) return;
  }
}

}  // namespace
}  // namespace text
