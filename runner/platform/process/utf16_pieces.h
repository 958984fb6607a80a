// UTF-8, the runner's text, turned into UTF-16 a piece at a time in storage
// the caller owns: what a console takes as characters, on paths that must not
// allocate (the crash and time-out reports).
#pragma once

#include <cstddef>
#include <string_view>

namespace runner::platform {

struct Utf16Piece {
  std::size_t bytes_read = 0;     // taken from the head of the text
  std::size_t units_written = 0;  // UTF-16 code units in the output
};

// Converts the head of `text` into `out`, which has room for `room` units
// (at least 2, so that every character fits): whole characters only, so a
// character is never split between two pieces. Ill-formed input becomes
// U+FFFD, one for each byte that cannot begin a character and one for each
// longest start of a character that breaks off (at a byte that cannot follow,
// or at the end of the text), so that nothing is lost silently and what
// follows is read as it is.
Utf16Piece NextUtf16Piece(std::string_view text, char16_t* out, std::size_t room);

}  // namespace runner::platform
