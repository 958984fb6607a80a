#include "ch11/add.h"

#include <cstdint>

#include "ch11/add_test.h"

namespace ch11 {

struct addCase {
  int64_t a;
  int64_t b;
  int64_t out;
};

void TestAdd(runner::TestHandle& t) {
  const addCase addCases[] = {
      {1, 1, 2},
      {12, 12, 24},
      {-9, 8, -1},
      {0, 0, 0},
  };
  for (const addCase& c : addCases) {
    int64_t re = add(c.a, c.b);
    if (re == c.out) continue;
    t.Failf("expect: %d, actual: %d", c.out, re);
  }
}

}  // namespace ch11

// The benchmarks. Their includes stand here, below the test, so that the test's
// failure report keeps its line.
#include <string_view>

#include "text/numeral_texts.h"

namespace ch11 {

// Nothing reads what the loops below compute, so an optimiser could drop it:
// runner::Keep makes it assume each value is read and may have changed, so
// every pass computes its value in full and reloads N.
using runner::Keep;

void BenchmarkAdd(runner::BenchmarkHandle& bb) {
  int64_t a = 1;
  int64_t b = 2;
  int64_t c = 0;
  for (int64_t i = 0; i < bb.N; i++) {
    c = add(a, b);
    Keep(a);
    Keep(b);
    Keep(c);
  }
}

void BenchmarkStringSprintf(runner::BenchmarkHandle& b) {
  b.ResetTimer();
  for (int64_t i = 0; i < b.N; i++) {
    Keep(text::TextBySprintf(numbers));
  }
  b.StopTimer();
}

void BenchmarkStringAdd(runner::BenchmarkHandle& b) {
  b.ResetTimer();
  for (int64_t i = 0; i < b.N; i++) {
    Keep(text::TextByConcat(numbers));
  }
  b.StopTimer();
}

void BenchmarkStringBuilder(runner::BenchmarkHandle& b) {
  b.ResetTimer();
  for (int64_t i = 0; i < b.N; i++) {
    Keep(text::TextByBuilder(numbers).view());
  }
  b.StopTimer();
}

}  // namespace ch11
