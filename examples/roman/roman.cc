#include "roman/roman.h"

#include <array>
#include <cstddef>

namespace roman {
namespace {

struct Symbol {
  int value;
  std::string_view text;
};

// Largest first; the pairs are the only subtractions the standard form allows.
constexpr std::array<Symbol, 13> kSymbols = {{
    {1000, "M"},
    {900, "CM"},
    {500, "D"},
    {400, "CD"},
    {100, "C"},
    {90, "XC"},
    {50, "L"},
    {40, "XL"},
    {10, "X"},
    {9, "IX"},
    {5, "V"},
    {4, "IV"},
    {1, "I"},
}};

}  // namespace

std::string ToRoman(int n) {
  std::string numeral;
  if (n < 1 || n > 3999) return numeral;
  for (const Symbol& symbol : kSymbols) {
    for (; n >= symbol.value; n -= symbol.value) numeral += symbol.text;
  }
  return numeral;
}

std::optional<int> FromRoman(std::string_view numeral) {
  // Reads greedily in the order ToRoman writes, then insists that writing the
  // value gives the same text back: that refuses every non-standard spelling
  // ("IIII", "VX", "IC") with one rule instead of a table of exceptions.
  int value = 0;
  std::size_t at = 0;
  for (const Symbol& symbol : kSymbols) {
    while (numeral.substr(at).starts_with(symbol.text) && value <= 3999) {
      value += symbol.value;
      at += symbol.text.size();
    }
  }
  if (value == 0 || at != numeral.size() || ToRoman(value) != numeral) return std::nullopt;
  return value;
}

}  // namespace roman
