/*
 * Covers how text is made printable and how UTF-8 is read. Quote wraps text in double quotes and
 * escapes what cannot be shown, while DecodeRune takes one code point from the front of a byte
 * string and tells whether it was valid.
 */
#include "runner/cli/quote.h"

#include <gtest/gtest.h>

namespace runner {
namespace {

struct QuoteCase {
  std::string_view text;
  std::string_view quoted;
};

TEST(QuoteTest, EscapesExactlyWhatIsNotPrintable) {
  // The row that starts with \0 passes its length, since a string_view made from a bare literal
  // would end at that byte.
  const QuoteCase cases[] = {
      {"", R"("")"},
      {"TestAdd 1", R"("TestAdd 1")"},
      {R"(say "hi" \ bye)", R"("say \"hi\" \\ bye")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string_view("\0\x1f\x7f", 3), R"("\x00\x1f\x7f")"},
      {"\u00e9\u0301\u4e2d\U0001f600\ufffd", "\"\u00e9\u0301\u4e2d\U0001f600\ufffd\""},
      // Spaces other than U+0020, line separators, controls, format, private use, unassigned.
      {"\u00a0\u3000\u2028\u0085", R"("\u00a0\u3000\u2028\u0085")"},
      {"\u200b\u00ad\ue000\u0378", R"("\u200b\u00ad\ue000\u0378")"},
      {"\U000e0001\U0010ffff", R"("\U000e0001\U0010ffff")"},
      // Invalid UTF-8 is written byte by byte, and the bytes after it are read afresh.
      {"\xff", R"("\xff")"},
      {"\xe2\x82"
       "a",
       R"("\xe2\x82a")"},
      {"\xc0\x80", R"("\xc0\x80")"},                  // overlong
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},          // surrogate
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // past U+10FFFF
      {"\x80\u00e9", "\"\\x80\u00e9\""},
  };
  for (const QuoteCase& c : cases) {
    EXPECT_EQ(Quote(c.text), c.quoted) << "text: " << c.text;
  }
}

// Each row sits at the edge of an encoded length: 0x7FF is the last code point in two bytes and
// 0x800 the first in three. rune.bytes must cover the whole sequence.
TEST(QuoteTest, DecodesEachSequenceLengthAtItsBounds) {
  const struct {
    std::string_view bytes;
    char32_t code;
  } cases[] = {
      {"\x7f", 0x7F},
      {"\xc2\x80", 0x80},
      {"\xdf\xbf", 0x7FF},
      {"\xe0\xa0\x80", 0x800},
      {"\xef\xbf\xbf", 0xFFFF},
      {"\xf0\x90\x80\x80", 0x10000},
      {"\xf4\x8f\xbf\xbf", 0x10FFFF},
  };
  for (const auto& c : cases) {
    const Rune rune = DecodeRune(c.bytes);
    EXPECT_TRUE(rune.valid) << static_cast<uint32_t>(c.code);
    EXPECT_EQ(static_cast<uint32_t>(rune.code), static_cast<uint32_t>(c.code));
    EXPECT_EQ(rune.bytes, c.bytes);
  }
}

// The sequence is three bytes long, yet just the first is consumed, so a caller that advances by
// rune.bytes looks at the next byte afresh.
TEST(QuoteTest, AnInvalidByteReadsAloneAndKeepsItsValue) {
  const Rune rune = DecodeRune("\xe0\x80\x80");  // overlong U+0000
  EXPECT_FALSE(rune.valid);
  EXPECT_EQ(static_cast<uint32_t>(rune.code), 0xE0u);
  EXPECT_EQ(rune.bytes, "\xe0");
}

}  // namespace
}  // namespace runner
