// Decimal numerals held in place, and the concatenation of a text with one.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace ch11 {

// The base-10 numeral of an integer: no leading zeros, a minus sign only for
// negative values. The digits live inside the object, so converting allocates
// nothing and a numeral costs the same wherever it is used.
class Numeral {
 public:
  explicit Numeral(int64_t value)
      : size_(static_cast<unsigned char>(
            std::to_chars(digits_, digits_ + sizeof digits_, value).ptr - digits_)) {}

  std::string_view view() const { return {digits_, size_}; }

 private:
  char digits_[20];  // "-9223372036854775808" is the longest
  unsigned char size_;
};

// A new text: `text` followed by `numeral`. The result is allocated once at its
// final size and each byte is copied once. libstdc++ 12's `std::string +
// std::string` copies the left side, then appends to the copy, which reallocates
// at double the size and copies everything a second time.
inline std::string operator+(const std::string& text, const Numeral& numeral) {
  std::string_view digits = numeral.view();
  std::string result;
  result.reserve(text.size() + digits.size());
  result.append(text);
  result.append(digits);
  return result;
}

}  // namespace ch11
