#include <cstdint>

#include "ch11/add.h"
#include "runner/handles.h"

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
