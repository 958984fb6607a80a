#include "roman/roman_test.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "roman/roman.h"

namespace roman {

void TestToRoman(runner::TestHandle& t) {
  struct Case {
    int n;
    std::string_view numeral;
  };
  const Case cases[] = {
      {1, "I"},   {3, "III"},  {4, "IV"},         {9, "IX"},        {14, "XIV"},         {40, "XL"},
      {90, "XC"}, {400, "CD"}, {1994, "MCMXCIV"}, {2024, "MMXXIV"}, {3999, "MMMCMXCIX"}, {0, ""},
      {-1, ""},   {4000, ""},
  };
  for (const Case& c : cases) {
    const std::string got = ToRoman(c.n);
    if (got != c.numeral) t.Failf("ToRoman(%d) = \"%s\", want \"%s\"", c.n, got, c.numeral);
  }
}

void TestFromRoman(runner::TestHandle& t) {
  struct Case {
    std::string_view numeral;
    std::optional<int> value;
  };
  const Case cases[] = {
      {"I", 1},
      {"IV", 4},
      {"MCMXCIV", 1994},
      {"MMMCMXCIX", 3999},
      {"", {}},
      {"IIII", {}},
      {"VX", {}},
      {"IC", {}},
      {"XM", {}},
      {"MMMM", {}},
      {"iv", {}},
      {"XIV ", {}},
      {"MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM", {}},
  };
  for (const Case& c : cases) {
    const std::optional<int> got = FromRoman(c.numeral);
    if (got != c.value) {
      t.Failf("FromRoman(\"%s\") = %d, want %d", c.numeral, got.value_or(-1), c.value.value_or(-1));
    }
  }
  // Every number the form can write reads back as itself.
  for (int n = 1; n <= 3999; n++) {
    if (FromRoman(ToRoman(n)) != n) t.Failf("FromRoman(ToRoman(%d)) is not %d", n, n);
  }
}

// Writes every number the form can write, keeps the numerals (one block for
// all of them: each fits in its text's own storage), then reads them back.
void BenchmarkRoundTrip(runner::BenchmarkHandle& b) {
  for (int64_t i = 0; i < b.N; i++) {
    std::vector<std::string> numerals;
    numerals.reserve(3999);
    for (int n = 1; n <= 3999; n++) numerals.push_back(ToRoman(n));
    int sum = 0;
    for (const std::string& numeral : numerals) sum += FromRoman(numeral).value_or(0);
    if (sum != 3999 * 4000 / 2) b.Failf("round trip sum %d", sum);
  }
}

}  // namespace roman
