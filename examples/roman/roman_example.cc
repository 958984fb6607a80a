/*
 * Prints a few conversions in each direction to standard output: the numbers in a fixed order,
 * then numerals held in a hash set, where a text that does not read gets its own line.
 */
#include "roman/roman_example.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <unordered_set>

#include "roman/roman.h"

namespace roman {

void ExampleToRoman() {
  for (int n : {1994, 2026, 3999}) std::printf("%d = %s\n", n, ToRoman(n).c_str());
}

void ExampleFromRoman() {
  const std::unordered_set<std::string> numerals = {"XLII", "MCMLXXXIV", "IIII"};
  for (const std::string& numeral : numerals) {
    if (auto value = FromRoman(numeral)) {
      std::cout << numeral << " = " << *value << '\n';
    } else {
      std::cout << numeral << " is not a numeral\n";
    }
  }
}

}  // namespace roman
