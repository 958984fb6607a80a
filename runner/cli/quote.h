// The "%q" form of a text: double quotes around it, backslash escapes inside.

#pragma once

#include <string>
#include <string_view>

namespace runner {

// One step of reading UTF-8. A byte that does not start a well-formed sequence (stray
// continuation byte, truncated or overlong sequence, surrogate, past U+10FFFF) reads alone, with
// `valid` false and `code` holding the byte, so that every byte of the input is accounted for.
struct Rune {
  char32_t code = 0;
  std::string_view bytes;  // the bytes read, never empty
  bool valid = false;
};

// Reads the rune at the front of `text`, which must not be empty.
Rune DecodeRune(std::string_view text);

// Letters, marks, numbers, punctuation, symbols and U+0020 SPACE print as themselves; every other
// code point (other spaces, controls, format, unassigned, surrogates, private use) is escaped.
bool IsPrintable(char32_t code);

// Appends `rune` the way it stands between the quotes of the "%q" form: itself when printable,
// a backslash before '"' and '\', else \a \b \f \n \r \t \v, \xHH (ASCII and invalid bytes),
// \uHHHH or \UHHHHHHHH.
void AppendEscaped(std::string& out, const Rune& rune);

// The "%q" form of `text`.
std::string Quote(std::string_view text);

}  // namespace runner
