// The "%q" writer over arbitrary bytes. The quoted form must be valid UTF-8
// between two double quotes, escape exactly what does not print, and read back,
// escape by escape, to the very bytes it was made from. The UTF-8 reader it
// rests on is held against utf8proc's own validator.
#include <utf8proc.h>

#include <string>
#include <string_view>

#include "fuzz/property.h"
#include "runner/cli/quote.h"

namespace {

using fuzz::Require;
using runner::DecodeRune;
using runner::IsPrintable;
using runner::Rune;

// `text` must not be empty, as the last check reads its first byte; the loop in the entry point
// ends before that. For the bytes C3 A9 both readers must give length 2 and code 0xE9; for C3
// followed by "(" the decoder must give C3 alone, marked invalid.
void RequireDecoderAgreesWithUtf8proc(std::string_view text) {
  const Rune rune = DecodeRune(text);
  utf8proc_int32_t code = -1;
  const utf8proc_ssize_t length =
      utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                       static_cast<utf8proc_ssize_t>(text.size()), &code);
  Require(!rune.bytes.empty() && rune.bytes.data() == text.data(), "a rune starts where asked");
  // utf8proc_iterate returns a negative error code for a malformed sequence, so only a positive
  // length means that `code` holds a code point.
  if (length > 0) {
    Require(rune.valid, "a sequence utf8proc accepts is valid");
    Require(rune.bytes.size() == static_cast<size_t>(length), "the same length as utf8proc");
    Require(rune.code == static_cast<char32_t>(code), "the same code point as utf8proc");
  } else {
    Require(!rune.valid, "a sequence utf8proc rejects is invalid");
    Require(rune.bytes.size() == 1, "an invalid byte reads alone");
    // Where char is signed, the byte C3 would widen to 0xFFFFFFC3 without the cast.
    Require(rune.code == static_cast<unsigned char>(text[0]), "an invalid byte keeps its value");
  }
}

unsigned HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  Require(c >= 'a' && c <= 'f', "hex digits are lower-case");
  return c - 'a' + 10;
}

// Takes the digits off the front of `quoted`, most significant first: "e9" gives 14 * 16 + 9 =
// 233. The length is checked before any digit is indexed.
char32_t ReadHex(std::string_view& quoted, size_t digits) {
  Require(quoted.size() >= digits, "an escape has all its digits");
  char32_t value = 0;
  for (size_t i = 0; i < digits; ++i) value = value * 16 + HexValue(quoted[i]);
  quoted.remove_prefix(digits);
  return value;
}

// Encodes by hand, so that the read-back does not lean on the decoder: U+00E9 gives C0 | 3 = C3,
// then 80 | 29 = A9.
std::string Utf8(char32_t code) {
  std::string out;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

// Reads the quoted form back against `text`, the input it was made from: each
// piece must give the next bytes of the input, and be the piece the form asks
// for there.
void RequireReadsBackTo(std::string_view quoted, std::string_view text) {
  // The length check keeps a lone quote from counting as both the opening and the closing one.
  Require(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"',
          "double quotes around");
  quoted = quoted.substr(1, quoted.size() - 2);
  while (!quoted.empty()) {
    const Rune piece = DecodeRune(quoted);
    Require(piece.valid, "the quoted form is valid UTF-8");
    Require(!text.empty(), "no more pieces than the input has");
    const Rune original = DecodeRune(text);
    // Removed before the branch, so that after a backslash the escape's letter is at the front.
    quoted.remove_prefix(piece.bytes.size());
    if (piece.code != U'\\') {
      Require(piece.code != U'"', "a double quote inside is escaped");
      Require(IsPrintable(piece.code), "what stands for itself prints");
      Require(piece.bytes == original.bytes, "a printable rune stands for itself");
      text.remove_prefix(original.bytes.size());
      continue;
    }
    // A form ending in a backslash and the closing quote leaves a bare backslash here once the
    // quotes are cut off.
    Require(!quoted.empty(), "a backslash is followed by its escape");
    const char kind = quoted[0];
    quoted.remove_prefix(1);
    std::string bytes;
    switch (kind) {
      case '\\':
      case '"':
        bytes = kind;
        break;
      case 'a':
        bytes = "\a";
        break;
      case 'b':
        bytes = "\b";
        break;
      case 'f':
        bytes = "\f";
        break;
      case 'n':
        bytes = "\n";
        break;
      case 'r':
        bytes = "\r";
        break;
      case 't':
        bytes = "\t";
        break;
      case 'v':
        bytes = "\v";
        break;
      case 'x': {
        const char32_t byte = ReadHex(quoted, 2);
        bytes = static_cast<char>(byte);
        // Below 0x80 an ASCII character without a letter escape; above, a byte that
        // starts no well-formed sequence.
        if (byte < 0x80) {
          // The list of named controls ends before its terminating NUL, so a zero byte is not
          // found in it and \x00 is accepted.
          Require(!IsPrintable(byte) &&
                      std::string_view("\a\b\f\n\r\t\v").find(static_cast<char>(byte)) ==
                          std::string_view::npos,
                  "\\x is for the unnamed ASCII controls");
        } else {
          Require(!original.valid, "\\x above 0x7f is for an invalid byte");
        }
        break;
      }
      case 'u':
      case 'U': {
        const char32_t code = ReadHex(quoted, kind == 'u' ? 4 : 8);
        Require(kind == 'u' ? code >= 0x80 && code < 0x10000 : code >= 0x10000,
                "the shortest of \\u and \\U");
        Require(original.valid && !IsPrintable(code), "\\u and \\U are for unprintable runes");
        bytes = Utf8(code);
        break;
      }
      default:
        Require(false, "a known escape");
    }
    // The prefix test compares the bytes, and the size test makes them cover the whole rune, so
    // that the next round starts at a rune boundary of the input.
    Require(text.starts_with(bytes) && bytes.size() == original.bytes.size(),
            "an escape stands for the rune at its place");
    text.remove_prefix(bytes.size());
  }
  // Catches a quoted form that stops early, which the loop alone would accept.
  Require(text.empty(), "every byte of the input is in the quoted form");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::AsText(data, size);
  // Each step removes at least one byte, so the loop ends: the body has already required a
  // non-empty rune at this position when the step decodes it again.
  for (std::string_view rest = text; !rest.empty();
       rest.remove_prefix(DecodeRune(rest).bytes.size())) {
    RequireDecoderAgreesWithUtf8proc(rest);
  }
  RequireReadsBackTo(runner::Quote(text), text);
  return 0;
}
