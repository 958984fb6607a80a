// Package roman: Roman numerals for the numbers 1 to 3999.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace roman {

// The numeral of n in the standard form, largest symbols first and a smaller
// one before a larger only for 4s and 9s ("MCMXCIV" for 1994); empty when n is
// outside 1 to 3999, which the form cannot write.
std::string ToRoman(int n);

// The number a numeral in the standard form stands for; nothing for any other
// text, such as "IIII", "IC", "MMMM", lower-case letters or the empty text.
std::optional<int> FromRoman(std::string_view numeral);

}  // namespace roman
