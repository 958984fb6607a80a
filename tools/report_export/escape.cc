/*
 * Turns arbitrary bytes into plain, XML or JSON text by splitting them into characters both
 * formats can carry and single bytes they cannot. One walk over the input makes that decision for
 * all three public functions, which differ only in the two callbacks they pass, so the same bytes
 * are replaced in each format. The appending functions extend the caller's string and leave what
 * it already holds.
 */
#include "tools/report_export/escape.h"

#include <fmt/format.h>
#include <utf8proc.h>

namespace report_export {

namespace {

// Calls `carried(piece)` for each character XML and JSON can carry, and
// `uncarried(byte)` for each byte that they cannot.
template <typename Carried, typename Uncarried>
void ForEachPiece(std::string_view bytes, Carried carried, Uncarried uncarried) {
  while (!bytes.empty()) {
    utf8proc_int32_t code = -1;
    const utf8proc_ssize_t length =
        utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(bytes.data()),
                         static_cast<utf8proc_ssize_t>(bytes.size()), &code);
    // utf8proc_iterate returns a negative length for an ill-formed sequence, so `length` must be
    // tested before it is used as a size.
    const bool allowed = length > 0 &&
                         (code >= 0x20 || code == '\t' || code == '\n' || code == '\r') &&
                         code != 0xFFFE && code != 0xFFFF;
    // Only one byte is consumed, even when a whole character is refused. U+FFFE, bytes EF BF BE,
    // first gives \xEF; the leftover BF and BE are then ill-formed on their own and give \xBF\xBE.
    if (!allowed) {
      uncarried(static_cast<unsigned char>(bytes[0]));
      bytes.remove_prefix(1);
      continue;
    }
    carried(bytes.substr(0, static_cast<std::size_t>(length)), code);
    bytes.remove_prefix(static_cast<std::size_t>(length));
  }
}

void AppendByteText(std::string& out, unsigned char byte) {
  fmt::format_to(std::back_inserter(out), "\\x{:02X}", byte);
}

}  // namespace

std::string CarriedText(std::string_view bytes) {
  std::string out;
  ForEachPiece(
      bytes, [&](std::string_view piece, utf8proc_int32_t) { out += piece; },
      [&](unsigned char byte) { AppendByteText(out, byte); });
  return out;
}

void AppendXml(std::string& out, std::string_view bytes, bool attribute) {
  ForEachPiece(
      bytes,
      [&](std::string_view piece, utf8proc_int32_t code) {
        switch (code) {
          case '&':
            out += "&amp;";
            break;
          case '<':
            out += "&lt;";
            break;
          case '>':  // "]]>" may not stand in character data
            out += "&gt;";
            break;
          case '"':
            out += "&quot;";
            break;
          case '\'':
            out += "&apos;";
            break;
          // Written as a reference in text too, because an XML parser turns a raw carriage return
          // into a line feed.
          case '\r':
            out += "&#13;";
            break;
          // A parser replaces a raw tab or line feed in an attribute value with a space, but keeps
          // both in character data.
          case '\t':
            out += attribute ? "&#9;" : "\t";
            break;
          case '\n':
            out += attribute ? "&#10;" : "\n";
            break;
          default:
            out += piece;
        }
      },
      [&](unsigned char byte) { AppendByteText(out, byte); });
}

void AppendJsonString(std::string& out, std::string_view bytes) {
  // The same text as in XML, so a benchmark has one name in both files.
  out += '"';
  ForEachPiece(
      bytes,
      [&](std::string_view piece, utf8proc_int32_t code) {
        if (code == '"' || code == '\\') {
          out += '\\';
          out += static_cast<char>(code);
        } else if (code < 0x20) {
          fmt::format_to(std::back_inserter(out), "\\u{:04x}", code);
        } else {
          out += piece;
        }
      },
      [&](unsigned char byte) {
        // Byte 07 is written as \\x07, which a JSON reader turns back into \x07, as CarriedText
        // gives it.
        out += '\\';  // the backslash of \xNN, escaped
        AppendByteText(out, byte);
      });
  out += '"';
}

}  // namespace report_export
