// The UTF-8 to UTF-16 conversion behind the report on a Windows console: it
// runs on the crash path too, in fixed storage, so it works a piece at a time.
#include "runner/platform/process/utf16_pieces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace runner::platform {
namespace {

// The whole text through pieces of at most `room` units, and where each
// piece ended in the text.
std::u16string Convert(std::string_view text, std::size_t room,
                       std::vector<std::size_t>* ends = nullptr) {
  std::u16string all;
  std::vector<char16_t> out(room);
  while (!text.empty()) {
    const Utf16Piece piece = NextUtf16Piece(text, out.data(), room);
    if (piece.bytes_read == 0) {
      ADD_FAILURE() << "no progress with room " << room;
      break;
    }
    all.append(out.data(), piece.units_written);
    text.remove_prefix(piece.bytes_read);
    if (ends != nullptr) ends->push_back(piece.bytes_read);
  }
  return all;
}

TEST(Utf16Pieces, ConvertsWellFormedAndReplacesIllFormedText) {
  struct Case {
    std::string_view name, utf8;
    std::u16string want;
  } cases[] = {
      {"ascii", "PASS\n", u"PASS\n"},
      {"empty", "", u""},
      {"two- and three-byte", "-test.run=\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82 \xE2\x82\xAC",
       u"-test.run=\u0422\u0435\u0441\u0442 \u20AC"},
      {"four-byte", "\xF0\x9F\x98\x80!", u"\xD83D\xDE00!"},
      {"highest", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
      {"lone continuation", "a\x80z", u"a\xFFFDz"},
      {"overlong two-byte", "\xC0\xAF", u"\xFFFD\xFFFD"},
      {"overlong three-byte", "\xE0\x80\xAF", u"\xFFFD\xFFFD\xFFFD"},
      {"surrogate", "\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},
      {"not a lead", "\xF5\xFF", u"\xFFFD\xFFFD"},
      // The start of a character that breaks off is one replacement, and the
      // byte that broke it off is read afresh.
      {"broken off by ascii",
       "\xE2\x82"
       "A",
       u"\xFFFD"
       u"A"},
      {"broken off by a lead", "\xF0\x9F\x98\xD0\xA2", u"\xFFFD\x0422"},
      {"cut at the end", "ok\xF0\x9F\x98", u"ok\xFFFD"},
      {"zero byte", std::string_view("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Convert(c.utf8, 64), c.want) << c.name;
  }
}

// However small the storage, every character lands whole in one piece: the
// pieces end only at character boundaries and add up to the whole text.
TEST(Utf16Pieces, NeverSplitsACharacterBetweenPieces) {
  const std::string_view text =
      "a\xF0\x9F\x98\x80\xD0\xA2\xF0\x9F\x98\x80\xF0\x9F\x98\x80z\xE2\x82\xAC\xE2\x82";
  const std::u16string whole = Convert(text, 64);
  for (std::size_t room = 2; room <= 6; ++room) {
    std::vector<std::size_t> ends;
    EXPECT_EQ(Convert(text, room, &ends), whole) << "room " << room;
    std::size_t at = 0;
    for (std::size_t bytes : ends) {
      at += bytes;
      if (at < text.size()) {
        // The next piece starts at a lead byte, not inside a character.
        EXPECT_NE(static_cast<unsigned char>(text[at]) & 0xC0, 0x80) << "room " << room;
      }
    }
  }
  // A character that needs two units waits for a piece with room for both.
  char16_t out[3];
  const Utf16Piece piece = NextUtf16Piece("ab\xF0\x9F\x98\x80", out, 3);
  EXPECT_EQ(piece.bytes_read, 2u);
  EXPECT_EQ(piece.units_written, 2u);
}

}  // namespace
}  // namespace runner::platform
