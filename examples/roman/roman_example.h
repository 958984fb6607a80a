// roman's examples, defined in roman_example.cc and registered by the entry
// with the output each must print.
#pragma once

#include <string_view>

namespace roman {

void ExampleToRoman();
inline constexpr std::string_view kExampleToRomanOutput = R"(
1994 = MCMXCIV
2026 = MMXXVI
3999 = MMMCMXCIX
)";

// Prints from an unordered table: its lines may come in any order.
void ExampleFromRoman();
inline constexpr std::string_view kExampleFromRomanOutput = R"(
XLII = 42
MCMLXXXIV = 1984
IIII is not a numeral
)";

}  // namespace roman
