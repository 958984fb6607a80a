/*
 * Decodes UTF-8 one character at a time and writes it as UTF-16 into the caller's buffer, stopping
 * at the end of the text or before a character that does not fit. The counts returned tell the
 * caller where to resume.
 */
#include "runner/platform/process/utf16_pieces.h"

#include <cstdint>

namespace runner::platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  char32_t code_point;
  std::size_t size;  // bytes taken
};

// The range of the second byte after each kind of lead byte: it is what rules
// out overlong forms, surrogates and code points past U+10FFFF; the bytes
// after it are 80..BF for every lead.
Decoded DecodeOne(std::string_view text) {
  // The cast matters where char is signed: bytes from 80 up would otherwise compare as negative.
  // The text must not be empty, which the caller's loop ensures.
  const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  uint8_t low = 0x80, high = 0xBF;
  char32_t code_point = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {kReplacement, 1};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= text.size()) return {kReplacement, i};
    const uint8_t next = byte(i);
    const bool fits = i == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
    // The offending byte is not consumed: E2 82 41 gives one U+FFFD for two bytes, then 41 is read
    // as A.
    if (!fits) return {kReplacement, i};
    code_point = (code_point << 6) | (next & 0x3F);
  }
  return {code_point, length};
}

}  // namespace

Utf16Piece NextUtf16Piece(std::string_view text, char16_t* out, std::size_t room) {
  Utf16Piece piece;
  while (piece.bytes_read < text.size()) {
    const Decoded d = DecodeOne(text.substr(piece.bytes_read));
    const std::size_t units = d.code_point >= 0x10000 ? 2 : 1;
    if (piece.units_written + units > room) break;
    if (units == 1) {
      out[piece.units_written++] = static_cast<char16_t>(d.code_point);
    } else {
      // U+1F600 leaves F600, whose upper bits 3D and lower ten bits 200 give the pair D83D DE00.
      const char32_t v = d.code_point - 0x10000;
      out[piece.units_written++] = static_cast<char16_t>(0xD800 + (v >> 10));
      out[piece.units_written++] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    }
    piece.bytes_read += d.size;
  }
  return piece;
}

}  // namespace runner::platform
