// The printf-style engine: the same text as fmt::sprintf over a table of
// formats, one allocation at the final size, and the same refusals.
#include "text/sprintf.h"

#include <fmt/printf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "runner/alloc/counters.h"

namespace text {
namespace {

// Sprintf sizes its text from the bare conversions; flags, width and
// precision make the output longer or shorter than that estimate, and the text
// must still come out exactly as the printf engine formats it.
template <typename... Args>
void ExpectSameAsSprintf(const char* format, const Args&... args) {
  std::string got = Sprintf(format, args...);
  std::string want = fmt::sprintf(format, args...);
  if (got == want) return;
  // The texts can be long: show where they part, not the whole of them.
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) at++;
  ADD_FAILURE() << "format \"" << format << "\": " << got.size() << " bytes, want " << want.size()
                << "; first difference at byte " << at << ": \"" << got.substr(at, 20) << "\" vs \""
                << want.substr(at, 20) << "\"";
}

TEST(Sprintf, MatchesFormattedPrinting) {
  const std::string long_text(100'000, 'x');
  ExpectSameAsSprintf("%s%d", std::string(), int64_t{0});
  ExpectSameAsSprintf("%s%d", std::string("0123456789"), int64_t{-10});
  ExpectSameAsSprintf("plain text, no conversions");
  ExpectSameAsSprintf("100%% of %d", 3);
  ExpectSameAsSprintf("[%8d|%-6s|%08.3f]", 42, "ab", 3.14159);  // wider than estimated
  ExpectSameAsSprintf("%.3s|%.0s|", "abcdef", "gone");          // narrower than estimated
  // A precision cuts a string object as it cuts a C string; ASCII stays with
  // this engine rather than going to {fmt}.
  ExpectSameAsSprintf("%.2s|%-5.3s|", std::string("abcdef"), std::string("abcdef"));
  ExpectSameAsSprintf("%200000s|", long_text);  // grows past twice the estimate
  ExpectSameAsSprintf("%s%s", long_text, long_text);
  ExpectSameAsSprintf("%c%x%X%o", 'z', 255, 255u, 8);
  ExpectSameAsSprintf("%s", static_cast<const char*>(nullptr));
  ExpectSameAsSprintf("%lld %hhd", std::numeric_limits<long long>::min(), 300);

  // Integers, written here rather than by {fmt}: signs, prefixes, minimum
  // digits, zero padding after the sign or prefix, and the letter deciding
  // whether the bits read as signed.
  ExpectSameAsSprintf("%+d|% d|%#x|%#o|%#o|%#b|%.5d|%-6d|%06d|%+05d|", 7, 7, 255, 8, 0, 5, -42, -3,
                      -3, 3);
  ExpectSameAsSprintf("%08.3d|%#08x|%-08d|%#.3o|%.0d|", 5, 255, 5, 8, 0);
  ExpectSameAsSprintf("%u %lu %hhu %hx %d %zx %hhx", -1, -1, 300, -1, 4294967295u, -1, 256);
  ExpectSameAsSprintf("%d %x %llu", std::numeric_limits<uint64_t>::max(),
                      std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min());
  ExpectSameAsSprintf("%c|%5c|%-3c|%d|%c|%05c", 'a', 98, 'z', 'A', 256 + 'q', 'x');
  ExpectSameAsSprintf("%s %d %x|%6s|%-6s|%05s", true, true, false, false, true, true);
  // Pointers and null pointers, with widths.
  int target = 0;
  ExpectSameAsSprintf("%p|%20p|%-20p|%p|%8s|%-8s|", static_cast<const void*>(&target),
                      static_cast<void*>(&target), static_cast<const void*>(&target), nullptr,
                      static_cast<const char*>(nullptr), static_cast<const char*>(nullptr));
  // Arguments by position, and widths and precisions taken from arguments.
  ExpectSameAsSprintf("%2$s %1$d %2$s", 7, "x");
  ExpectSameAsSprintf("%*d|%-*s|%*s|%.*s|%.*f", 5, 1, 4, "ab", -4, "cd", 2, "xyz", 1, 2.25);
  // A precision reads a character array no further than it says, NUL or not.
  const char unterminated[3] = {'a', 'b', 'c'};
  ExpectSameAsSprintf("%.3s|%.2s|", static_cast<const char*>(unterminated),
                      static_cast<const char*>(unterminated));
  // Width and precision count characters and columns, not bytes, beyond ASCII.
  ExpectSameAsSprintf("%8s|%-6.2s|%.3s|", std::string("h\xc3\xa9llo"),
                      std::string("\xe6\xbc\xa2\xe5\xad\x97x"), "h\xc3\xa9llo");
  ExpectSameAsSprintf("%e|%10.3g|%a|%-+9.2f|%#.0f|%G|%f", 12345.678, 0.0001234, 1.0, 3.14159, 2.0,
                      1e-10, 1.5f);
  // More pieces than the first pass keeps for the second.
  ExpectSameAsSprintf("%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%s|%5d|%-3s|%x", 1, 2,
                      3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, "z", -19, "w", 255);
}

// The text is sized before it is written: one allocation, exactly as large as
// the result, whatever the conversions make of the arguments.
TEST(Sprintf, AllocatesOnceAtTheFinalSize) {
  const std::string long_text(100'000, 'x');
  struct Case {
    const char* what;
    std::string (*format)(const std::string&);
  } cases[] = {
      {"string and integer",
       [](const std::string& s) { return Sprintf("%s%d", s, int64_t{-1234}); }},
      {"widths and precisions",
       [](const std::string& s) {
         return Sprintf("[%200000s|%.3s|%08.3d|%#-12x]", s, "ab", 7, 255u);
       }},
      {"floating point",
       [](const std::string& s) { return Sprintf("%s %e %12.4f", s, 1e300, -2.5); }},
  };
  for (const Case& c : cases) {
    runner::alloc::Totals before = runner::alloc::ReadTotals();
    std::string text = c.format(long_text);
    runner::alloc::Totals after = runner::alloc::ReadTotals();
    EXPECT_EQ(after.allocations - before.allocations, 1u) << c.what;
    EXPECT_EQ(text.capacity(), text.size()) << c.what;
  }
}

// fmt::sprintf dereferences a null C string when a precision is given; here the
// precision cuts "(null)", the text printed without one.
TEST(Sprintf, NullStringWithPrecisionIsCut) {
  const char* null = nullptr;
  EXPECT_EQ(Sprintf("[%.3s|%.0s|%.9s|%-8.4s]", null, null, null, null), "[(nu||(null)|(nul    ]");
}

TEST(Sprintf, BadFormatThrowsAsFormattedPrintingDoes) {
  EXPECT_THROW(Sprintf("%d %d", 1), fmt::format_error);
  EXPECT_THROW(Sprintf("%", 1), fmt::format_error);
  EXPECT_THROW(Sprintf("%5", 1), fmt::format_error);
  EXPECT_THROW(Sprintf("%ll", 1), fmt::format_error);
  EXPECT_THROW(Sprintf("%q", 1), fmt::format_error);
  EXPECT_THROW(Sprintf("%0$d", 1), fmt::format_error);
  EXPECT_THROW(Sprintf("%1$d %d", 1, 2), fmt::format_error);
  EXPECT_THROW(Sprintf("%d %1$d", 1, 2), fmt::format_error);
  EXPECT_THROW(Sprintf("%99999999999d", 1), fmt::format_error);
  EXPECT_THROW(Sprintf("%*d", "wide", 1), fmt::format_error);
  // A conversion that does not suit its argument is refused, not guessed at.
  EXPECT_THROW(Sprintf("%s", 42), fmt::format_error);
  EXPECT_THROW(Sprintf("%d", "42"), fmt::format_error);
  EXPECT_THROW(Sprintf("%d", 4.2), fmt::format_error);
  int target = 0;
  EXPECT_THROW(Sprintf("%x", static_cast<const void*>(&target)), fmt::format_error);
}

}  // namespace
}  // namespace text
