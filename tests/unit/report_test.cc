/*
 * Pins the exact text of the runner's failure messages and status lines, comparing whole strings
 * so that indentation, column spacing and the final newline all count.
 */
#include "runner/report.h"

#include <gtest/gtest.h>

namespace runner {
namespace {

TEST(DecorateMessage, PlacesLocationAndIndentsLines) {
  struct Case {
    std::string_view file;
    uint32_t line;
    std::string_view message, want;
  } cases[] = {
      {"/src/ch11/add_test.cc", 25, "expect: 2, actual: 0", "    add_test.cc:25: expect: 2, actual: 0\n"},
      {"add_test.cc", 7, "m", "    add_test.cc:7: m\n"},
      {"C:\\src\\add_test.cc", 7, "m", "    add_test.cc:7: m\n"},
      {"a/b\\c.cc", 7, "m", "    b\\c.cc:7: m\n"},  // a slash wins over a backslash
      {"", 7, "m", "    ???:7: m\n"},
      {"dir/", 7, "m", "    ???:7: m\n"},
      {"x.cc", 0, "m", "    x.cc:1: m\n"},
      {"x.cc", 3, "", "    x.cc:3: \n"},
      {"x.cc", 3, "one\ntwo", "    x.cc:3: one\n        two\n"},
      {"x.cc", 3, "one\n", "    x.cc:3: one\n"},
      {"x.cc", 3, "one\n\n", "    x.cc:3: one\n        \n"},
      {"x.cc", 3, "\n", "    x.cc:3: \n"},
  };
  for (const Case& c : cases) {
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
    EXPECT_EQ(DecorateMessage(c.file, c.line, c.message), c.want) << c.file << " " << c.message;
  }
}

TEST(TestLines, UseFixedLayouts) {
  EXPECT_EQ(RunLine("TestAdd"), "=== RUN   TestAdd\n");
  EXPECT_EQ(ContinueLine("TestAdd"), "=== CONT  TestAdd\n");
  EXPECT_EQ(TestResultLine("FAIL", "TestAdd", 0), "--- FAIL: TestAdd (0.00s)\n");
  EXPECT_EQ(TestResultLine("PASS", "TestAdd", 1'254'000'000), "--- PASS: TestAdd (1.25s)\n");
  // Elapsed time is in nanoseconds, rounded to hundredths: these two values straddle the 5 ms
  // midpoint, which truncation would print alike.
  EXPECT_EQ(TestResultLine("PASS", "TestAdd", 4'999'999), "--- PASS: TestAdd (0.00s)\n");
  EXPECT_EQ(TestResultLine("PASS", "TestAdd", 5'000'001), "--- PASS: TestAdd (0.01s)\n");
}

}  // namespace
}  // namespace runner
