// Decimal numerals held in place, and the concatenation of a text with one.
#pragma once

#include <bit>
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

// The eight base-10 digits of `value` (below 10^8, leading zeros included) as
// eight ASCII bytes in one word, the first digit in the lowest byte, so that
// storing the word writes them in reading order. Computed in the word itself,
// four lanes at a time: the value splits into two four-digit halves, each half
// into two pairs, each pair into tens and ones. The multiply-and-shift pairs
// divide exactly within their lanes' ranges (x * 5243 >> 19 is x / 100 below
// 43,699; x * 103 >> 10 is x / 10 below 179), and no lane's product reaches
// the next lane.
inline uint64_t EightDigitsWord(uint32_t value) {
  static_assert(std::endian::native == std::endian::little, "the lowest byte is stored first");
  uint64_t halves = value / 10000 | static_cast<uint64_t>(value % 10000) << 32;
  uint64_t hundreds = (halves * 5243 >> 19) & 0x0000007F0000007F;
  uint64_t pairs = hundreds | (halves - hundreds * 100) << 16;
  uint64_t tens = (pairs * 103 >> 10) & 0x000F000F000F000F;
  return tens | (pairs - tens * 10) << 8;  // digit values 0 to 9, not yet characters
}

// The base-10 numeral of an integer: no leading zeros, a minus sign only for
// negative values. The digits live inside the object, so converting allocates
// nothing and a numeral costs the same wherever it is used.
//
// Written here rather than taken from std::to_chars, which libstdc++ 12 does in
// an out-of-line function after computing the length. Below 10^8 (every
// numeral the package's benchmarks write) the digits are made in a register
// and stored with one eight-byte store, which matters as much as the
// arithmetic: whoever copies the numeral reads it at once, and a read that
// spans several smaller stores still on their way to memory waits for all of
// them, while one inside a single store is served from it. Digits written two
// at a time cost the builder's append about a third more. Larger values take
// the two-at-a-time table.
class Numeral {
 public:
  explicit Numeral(int64_t value) {
    // The magnitude in unsigned arithmetic, where negating INT64_MIN is defined.
    uint64_t rest = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    char* p;
    if (rest < 100000000) {
      uint64_t digits = EightDigitsWord(static_cast<uint32_t>(rest));
      // Leading zeros are the low bytes that are zero; 0 itself keeps one.
      int leading = digits == 0 ? 7 : __builtin_ctzll(digits) / 8;
      digits |= 0x3030303030303030;  // '0' in every byte
      std::memcpy(digits_ + sizeof digits_ - 8, &digits, 8);
      p = digits_ + sizeof digits_ - 8 + leading;
    } else {
      p = DecimalDigitsBefore(digits_ + sizeof digits_, rest);
    }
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
