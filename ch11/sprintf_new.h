// Formatted printing, printf-style, into a new text that the formatter writes once.
//
// fmt::sprintf formats into a buffer of its own, growing it as it goes, and then
// copies the finished result into the text it returns: for a long "%s" argument
// every byte is written two or three times and several blocks are allocated.
// SprintfNew sizes the new text first, from the format and the arguments, and
// hands its storage to {fmt}'s printf engine, so each byte is written once into
// one allocation of the right size.
#pragma once

#include <fmt/printf.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <ios>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace ch11 {

namespace sprintf_internal {

// What an argument prints as under a bare conversion ("%s", "%d"). Flags, width
// and precision can make it longer; the text then grows while it is written.
template <typename T>
std::size_t PlainSize(const T& arg) {
  if constexpr (std::is_pointer_v<T> && std::is_convertible_v<T, std::string_view>) {
    return arg == nullptr ? 6 : std::string_view(arg).size();  // null prints "(null)"
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return std::string_view(arg).size();
  } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                       !std::is_same_v<T, char>) {
    std::size_t digits = 1;
    for (T v = arg; v / 10 != 0; v /= 10) ++digits;
    if constexpr (std::is_signed_v<T>) digits += arg < 0 ? 1 : 0;
    return digits;
  } else {
    return 1;  // a character, or a value whose size the engine finds as it writes
  }
}

// The characters of the format that print as themselves: all but the conversion
// specifications, with "%%" printing one.
inline std::size_t LiteralSize(std::string_view format) {
  constexpr std::string_view kInsideSpec = "-+ #0123456789.*$hljztL";
  std::size_t n = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      ++n;
    } else if (i + 1 < format.size() && format[i + 1] == '%') {
      ++n;
      ++i;
    } else {
      // Skip flags, width, precision and length, then the conversion letter.
      while (i + 1 < format.size() && kInsideSpec.find(format[i + 1]) != kInsideSpec.npos) ++i;
      ++i;
    }
  }
  return n;
}

// The storage of a new text, open for {fmt} to write into. A string buffer made
// over an empty text with reserved capacity puts its output area over that
// capacity (libstdc++ uses all of it; the standard promises only the text's
// size, which the constructor checks), and moving the text out afterwards sets
// its length without touching the bytes. std::string offers no other way, before
// C++23, to size a text without first filling it.
class NewText final : private std::stringbuf, public fmt::detail::buffer<char> {
 public:
  explicit NewText(std::size_t size) : std::stringbuf(std::ios::out) {
    std::string text;
    text.reserve(size);
    str(std::move(text));
    if (static_cast<std::size_t>(epptr() - pbase()) < size) Replace(size, 0);
    set(pbase(), static_cast<std::size_t>(epptr() - pbase()));
  }

  // The text, as long as what was written.
  std::string Take() && {
    const std::size_t written = size();
    setp(pbase(), epptr());
    for (std::size_t left = written; left > 0;) {
      int step = static_cast<int>(std::min<std::size_t>(left, INT_MAX));
      pbump(step);
      left -= static_cast<std::size_t>(step);
    }
    std::string text = std::move(*this).str();
    // A text installed by Replace is filled to its full size, and the string
    // buffer hands back all of it; only what was written belongs to the result.
    // Shortening sets the length and copies nothing.
    text.resize(written);
    return text;
  }

 private:
  // The size was underestimated (a width or precision): move what is written
  // into a larger text. Only here is a text filled before it is written.
  void grow(std::size_t capacity) override {
    Replace(std::max(capacity, 2 * this->capacity()), size());
    set(pbase(), static_cast<std::size_t>(epptr() - pbase()));
  }

  // Installs a text of `size` characters, the first `keep` copied from the
  // current storage. Its size, not only its capacity, covers the output area.
  void Replace(std::size_t size, std::size_t keep) {
    std::string text(size, '\0');
    if (keep > 0) std::memcpy(text.data(), data(), keep);
    str(std::move(text));
  }
};

}  // namespace sprintf_internal

// Formats `args` under the printf-style `format` as fmt::sprintf does, into a new
// text of the right size. Throws fmt::format_error for a bad format.
template <typename... Args>
std::string SprintfNew(std::string_view format, const Args&... args) {
  std::size_t size = sprintf_internal::LiteralSize(format);
  ((size += sprintf_internal::PlainSize(args)), ...);
  sprintf_internal::NewText text(size);
  fmt::detail::vprintf(text, fmt::string_view(format.data(), format.size()),
                       fmt::printf_args(fmt::make_printf_args(args...)));
  return std::move(text).Take();
}

}  // namespace ch11
