/*
 * Turns UTF-8 text into its double-quoted, backslash-escaped form. Quote walks the text one rune
 * at a time: DecodeRune takes the next rune or a single bad byte off the front, AppendEscaped
 * writes it, and the view advances by the bytes consumed. IsPrintable decides which code points
 * may stand as themselves, asking utf8proc for anything outside ASCII. No state is kept between
 * calls, so RewriteLevel can use the same steps without the surrounding quotes.
 */
#include "runner/cli/quote.h"

#include <utf8proc.h>

namespace runner {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Writes exactly `digits` lowercase hex digits, highest first, padding with zeros; bits above them
// are dropped.
void AppendHex(std::string& out, char32_t value, int digits) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
    out += kHexDigits[(value >> shift) & 0xF];
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

Rune DecodeRune(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  const Rune invalid{lead, text.substr(0, 1), false};
  if (lead < 0x80) return {lead, text.substr(0, 1), true};

  int size;
  char32_t code;
  char32_t min;  // smallest code point that needs this many bytes; below it is overlong
  // C0 and C1 could only begin overlong forms, and F5 upward would pass U+10FFFF, so neither is
  // accepted as a lead. Example: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2, code = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3, code = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4, code = lead & 0x07, min = 0x10000;
  } else {
    return invalid;
  }
  if (text.size() < static_cast<size_t>(size)) return invalid;
  for (int i = 1; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (!IsContinuation(byte)) return invalid;
    code = (code << 6) | (byte & 0x3F);
  }
  // Well-shaped bytes can still be wrong: E0 80 80 decodes to 0, below the three-byte minimum
  // 0x800.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return invalid;
  return {code, text.substr(0, size), true};
}

bool IsPrintable(char32_t code) {
  // ASCII without the table: the graphic characters and the space print, the
  // controls do not. Names and patterns are nearly always ASCII, so most runs
  // never read (or map) the Unicode tables.
  if (code < 0x80) return code >= 0x20 && code < 0x7F;
  if (code > 0x10FFFF) return false;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(code))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD:
    case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI:
    case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM:
    case UTF8PROC_CATEGORY_SC:
    case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO:
      return true;
    default:
      return false;
  }
}

void AppendEscaped(std::string& out, const Rune& rune) {
  // Must come first: here the code is a raw byte, so a stray E9 becomes \xe9 instead of passing as
  // the printable U+00E9.
  if (!rune.valid) {
    out += "\\x";
    AppendHex(out, rune.code, 2);
    return;
  }
  const char32_t c = rune.code;
  // Both characters are printable, so they need handling before the printable test.
  if (c == U'"' || c == U'\\') {
    out += '\\';
    out += static_cast<char>(c);
    return;
  }
  if (IsPrintable(c)) {
    out += rune.bytes;
    return;
  }
  switch (c) {
    case U'\a':
      out += "\\a";
      return;
    case U'\b':
      out += "\\b";
      return;
    case U'\f':
      out += "\\f";
      return;
    case U'\n':
      out += "\\n";
      return;
    case U'\r':
      out += "\\r";
      return;
    case U'\t':
      out += "\\t";
      return;
    case U'\v':
      out += "\\v";
      return;
  }
  if (c < 0x80) {
    out += "\\x";
    AppendHex(out, c, 2);
  } else if (c < 0x10000) {
    out += "\\u";
    AppendHex(out, c, 4);
  } else {
    out += "\\U";
    AppendHex(out, c, 8);
  }
}

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  while (!text.empty()) {
    const Rune rune = DecodeRune(text);
    AppendEscaped(out, rune);
    text.remove_prefix(rune.bytes.size());
  }
  out += '"';
  return out;
}

}  // namespace runner
