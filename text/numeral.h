// Decimal numerals held in place, and the concatenation of a text with one.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace text {

// Writes the base-10 digits of `value` backwards, ending just before `end`,
// two at a time from a table; returns where they begin. Room for 20 digits
// must lie before `end`.
inline char* DecimalDigitsBefore(char* end, uint64_t value) {
  // "00" to "99", two characters each.
  static constexpr char kPairs[] =
      "0001020304050607080910111213141516171819"
      "2021222324252627282930313233343536373839"
      "4041424344454647484950515253545556575859"
      "6061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  char* p = end;
  while (value >= 100) {
    p -= 2;
    std::memcpy(p, kPairs + value % 100 * 2, 2);
    value /= 100;
  }
  if (value < 10) {
    *--p = static_cast<char>('0' + value);
  } else {
    p -= 2;
    std::memcpy(p, kPairs + value * 2, 2);
  }
  return p;
}

// The base-10 numeral of an integer: no leading zeros, a minus sign only for
// negative values. The digits live inside the object, so converting allocates
// nothing and a numeral costs the same wherever it is used.
//
// Written here rather than taken from std::to_chars: libstdc++ 12 computes the
// length first and then converts in an out-of-line function, which the
// builder's steps pay for on every number (make bench shows by how much). This
// one writes two digits at a time from a table, from the end of the array
// backwards, and needs no length up front.
class Numeral {
 public:
  explicit Numeral(int64_t value) {
    // The magnitude in unsigned arithmetic, where negating INT64_MIN is defined.
    uint64_t rest = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    char* p = DecimalDigitsBefore(digits_ + sizeof digits_, rest);
    if (value < 0) *--p = '-';
    begin_ = static_cast<unsigned char>(p - digits_);
  }

  std::string_view view() const { return {digits_ + begin_, sizeof digits_ - begin_}; }

 private:
  char digits_[20];  // "-9223372036854775808" is the longest
  unsigned char begin_;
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

}  // namespace text
