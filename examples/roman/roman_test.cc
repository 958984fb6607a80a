#include "roman/roman_test.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "roman/roman.h"

namespace roman {

// A table of cases, each run as a child test named by its number, so that a
// failure names the case and -test.run=ToRoman/1994 runs that case alone.
void TestToRoman(runner::TestHandle& t) {
  struct Case {
    int n;
    std::string_view numeral;
  };
  const Case cases[] = {
      {1, "I"},   {3, "III"},  {4, "IV"},         {9, "IX"},           {14, "XIV"}, {40, "XL"},
      {90, "XC"}, {400, "CD"}, {1994, "MCMXCIV"}, {3999, "MMMCMXCIX"}, {0, ""},     {4000, ""},
  };
  for (const Case& c : cases) {
    // The child runs before RunChild returns, so it may use `c` by reference.
    t.RunChild(std::to_string(c.n),
               [&c](runner::TestHandle& t) { t.ExpectEqual(ToRoman(c.n), c.numeral); });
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
}

// Every number the form can write reads back as itself: four ranges, each a
// child that runs in parallel with the others once this routine has returned.
void TestRoundTrip(runner::TestHandle& t) {
  for (int first = 1; first <= 3999; first += 1000) {
    const int last = first == 3001 ? 3999 : first + 999;
    // A parallel child goes on after this routine has returned, when `first`
    // and `last` are gone: it captures them by value.
    t.RunChild(std::to_string(first) + "-" + std::to_string(last),
               [first, last](runner::TestHandle& t) {
                 t.RunInParallel();
                 for (int n = first; n <= last; n++) {
                   if (FromRoman(ToRoman(n)) != n)
                     t.Failf("FromRoman(ToRoman(%d)) is not %d", n, n);
                 }
               });
  }
}

// Writes the numerals to a file in the test's temporary directory and reads
// them back. The cleanup closes the file, however the test ends; the directory
// and the file are removed after it.
void TestNumeralFile(runner::TestHandle& t) {
  const std::string path = std::string(t.TempDir()) + "/numerals.txt";
  std::FILE* file = std::fopen(path.c_str(), "w+");
  if (file == nullptr) t.FailAndStopf("open %s: %s", path, std::strerror(errno));
  t.AddCleanup([file] { std::fclose(file); });

  for (int n = 1; n <= 3999; n++) std::fprintf(file, "%s\n", ToRoman(n).c_str());
  std::rewind(file);
  int read = 0;
  char line[32];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    const std::string_view numeral(line, std::strcspn(line, "\n"));
    if (FromRoman(numeral) != ++read) t.Failf("line %d: %s", read, numeral);
  }
  t.ExpectEqual(read, 3999);
  t.Logf("wrote and read back %d numerals", read);
}

// Numbers from 4000 on are written with a bar over a numeral (V with a bar
// for 5000), which roman does not write yet: the test says what is wanted and
// is skipped until then.
void TestOverline(runner::TestHandle& t) {
  t.Skipf("numbers above 3999 (the overline form) are not written yet");
  t.ExpectEqual(ToRoman(5000), "V\u0305");
}

// Eight parallel children that each sleep 200 ms: with -test.parallel=8 they
// sleep at the same time and the run takes about 0.2 s, with -test.parallel=1
// one after another, about 1.6 s. Skipped in -test.short mode.
void TestSleep(runner::TestHandle& t) {
  if (t.short_mode()) t.Skipf("sleeps 1.6 s in all; not in -test.short mode");
  for (int i = 1; i <= 8; i++) {
    t.RunChild(std::to_string(i), [](runner::TestHandle& t) {
      t.RunInParallel();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    });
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

// Reading numerals back, one child per numeral, from one letter to the
// longest the form writes: the throughput column shows how the cost per
// letter changes with the numeral's length. -test.bench=FromRoman/^VIII$
// measures one of them.
void BenchmarkFromRoman(runner::BenchmarkHandle& b) {
  for (int n : {1, 8, 1994, 3888}) {
    const std::string numeral = ToRoman(n);
    // The child is measured before RunChild returns, so it may use `numeral`
    // by reference.
    b.RunChild(numeral, [&numeral](runner::BenchmarkHandle& b) {
      b.SetBytesPerIteration(static_cast<int64_t>(numeral.size()));
      for (int64_t i = 0; i < b.N; i++) {
        std::optional<int> value = FromRoman(numeral);
        runner::Keep(value);
      }
    });
  }
}

// Writing numerals on as many threads as -test.cpu gives the measurement,
// each going through the numbers in turn.
void BenchmarkToRomanParallel(runner::BenchmarkHandle& b) {
  b.RunParallel([](runner::ParallelIterations& it) {
    int n = 0;
    while (it.Next()) {
      n = n % 3999 + 1;
      std::string numeral = ToRoman(n);
      runner::Keep(numeral);
    }
  });
}

// Any number goes to a numeral and back, and any text that reads as a number
// is that number's numeral: a number outside 1 to 3999 has none, and no text
// but the standard form reads. The stored inputs are in fuzz_inputs/.
void FuzzRoundTrip(runner::FuzzHandle& f) {
  f.AddSeed(1994, std::string_view("MCMXCIV"));
  f.AddSeed(3999, std::string_view("IIII"));
  f.AddSeed(0, std::string_view(""));
  f.AddSeed(-4000, std::string_view("iv"));
  f.Fuzz([](runner::TestHandle& t, int n, std::string_view text) {
    const std::string numeral = ToRoman(n);
    if (n >= 1 && n <= 3999) {
      t.ExpectEqual(FromRoman(numeral).value_or(-1), n);
    } else {
      t.ExpectEqual(numeral, "");
    }
    if (const std::optional<int> value = FromRoman(text)) t.ExpectEqual(ToRoman(*value), text);
  });
}

}  // namespace roman
