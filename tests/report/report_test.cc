/*
 * Compares the text built by the runner's report functions with literal expectations, without
 * starting a test executable. Message and test-line functions are checked first, then the pieces
 * of a benchmark result line: the time figure, the name column and the row of figures that follows
 * it. Each function returns finished text with its own blanks, tabs and newlines, so all white
 * space in the expected strings is part of the layout. The inputs sit mainly at edges, such as
 * rounding bounds, empty text and a single processor.
 */
#include "runner/report/report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace runner {
namespace {

TEST(DecorateMessage, PlacesLocationAndIndentsLines) {
  struct Case {
    std::string_view file;
    uint32_t line;
    std::string_view message, want;
  } cases[] = {
      {"/src/ch11/add_test.cc", 25, "expect: 2, actual: 0",
       "    add_test.cc:25: expect: 2, actual: 0\n"},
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
    EXPECT_EQ(DecorateMessage(c.file, c.line, c.message), c.want) << c.file << " " << c.message;
  }
}

TEST(TestLines, UseFixedLayouts) {
  EXPECT_EQ(RunLine("TestAdd"), "=== RUN   TestAdd\n");
  EXPECT_EQ(ContinueLine("TestAdd"), "=== CONT  TestAdd\n");
  EXPECT_EQ(PauseLine("TestAdd/x"), "=== PAUSE TestAdd/x\n");
  EXPECT_EQ(TestResultLine("FAIL", "TestAdd", 0), "--- FAIL: TestAdd (0.00s)\n");
  EXPECT_EQ(TestResultLine("PASS", "TestAdd", 1'254'000'000), "--- PASS: TestAdd (1.25s)\n");
  // Durations are in nanoseconds and are rounded to hundredths of a second, not cut. This case and
  // the next lie on either side of 5 ms: 4'999'999 gives 0.00 and 5'000'001 gives 0.01.
  EXPECT_EQ(TestResultLine("PASS", "TestAdd", 4'999'999), "--- PASS: TestAdd (0.00s)\n");
  EXPECT_EQ(TestResultLine("PASS", "TestAdd", 5'000'001), "--- PASS: TestAdd (0.01s)\n");
}

// A child's block under its parent's: every line, continuation lines of a
// message and empty lines included, moves right by four blanks per level.
TEST(TestLines, IndentLinesMovesEveryLine) {
  EXPECT_EQ(IndentLines("--- FAIL: A/b (0.00s)\n    f.cc:1: x\n        y\n", 1),
            "    --- FAIL: A/b (0.00s)\n        f.cc:1: x\n            y\n");
  // Two levels are eight blanks, and the empty middle line gets them too. A last line without a
  // newline is indented but gains no newline, and empty text stays empty instead of becoming a
  // line of blanks.
  EXPECT_EQ(IndentLines("a\n\nb", 2), "        a\n        \n        b");
  EXPECT_EQ(IndentLines("", 3), "");
}

TEST(ExampleMismatchLines, GotThenWantIndentedAsAMessage) {
  // Indentation is added to a line's own blanks, so "  II" ends up ten deep. The final newline
  // that the input lacks is supplied.
  EXPECT_EQ(ExampleMismatchLines("I\n\n  II", "I\nIII"),
            "    got:\n        I\n        \n          II\n    want:\n        I\n        III\n");
  // Nothing printed leaves its heading alone.
  EXPECT_EQ(ExampleMismatchLines("", "I"), "    got:\n    want:\n        I\n");
  EXPECT_EQ(ExampleMismatchLines("I", ""), "    got:\n        I\n    want:\n");
  // A line of the output that looks like one of the report's stays indented.
  EXPECT_EQ(ExampleMismatchLines("--- PASS: X (0.00s)", "PASS"),
            "    got:\n        --- PASS: X (0.00s)\n    want:\n        PASS\n");
  EXPECT_EQ(ExampleCaptureFailedLine("No space left on device"),
            "    the example's standard output could not be captured: No space left on device\n");
}

// Below 1000 the number of decimals is chosen to show four significant digits, and the choice
// allows for rounding: 99.994 keeps two decimals and prints 99.99, but 99.995 already takes one
// and prints 100.0. With the bound at 100 it would come out as 100.00, five digits. Zero prints
// without decimals. The whole-number part ends at the tenth column in every row, which keeps the
// decimal points aligned.
TEST(FormatNsPerOp, EachLowerBoundBelongsToItsOwnRow) {
  struct Case {
    double y;
    std::string_view want;
  } cases[] = {
      {0, "         0 ns/op"},
      {123456.7, "    123457 ns/op"},
      {1000, "      1000 ns/op"},
      {999.95, "      1000 ns/op"},
      {999.949, "       999.9 ns/op"},
      {123.45, "       123.5 ns/op"},
      {99.995, "       100.0 ns/op"},
      {99.994, "        99.99 ns/op"},
      {12.345, "        12.35 ns/op"},
      {9.9995, "        10.00 ns/op"},
      {9.9994, "         9.999 ns/op"},
      {1.5, "         1.500 ns/op"},
      {0.99995, "         1.000 ns/op"},
      {0.99994, "         0.9999 ns/op"},
      {0.2514, "         0.2514 ns/op"},
      {0.099995, "         0.1000 ns/op"},
      {0.099994, "         0.09999 ns/op"},
      {0.0099995, "         0.01000 ns/op"},
      {0.0099994, "         0.009999 ns/op"},
      {0.00099995, "         0.001000 ns/op"},
      {0.00099994, "         0.0009999 ns/op"},
      {0.0001234, "         0.0001234 ns/op"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatNsPerOp(c.y), c.want) << c.y;
}

TEST(NameColumn, WidthFollowsTheLongestNameAndLargestCount) {
  constexpr size_t kAllFour = 22;   // BenchmarkStringSprintf
  constexpr size_t kAddAlone = 12;  // BenchmarkAdd
  // The width is the name's length, twice the suffix's length and one blank: 22 + 2 * 2 + 1 = 27
  // for 8 processors. For 12 the suffix "-12" has three characters, so 22 + 2 * 3 + 1 = 29.
  EXPECT_EQ(NameColumnWidth(kAllFour, 8), 27);
  EXPECT_EQ(NameColumnWidth(kAllFour, 1), 23);
  EXPECT_EQ(NameColumnWidth(kAddAlone, 1), 13);
  EXPECT_EQ(NameColumnWidth(kAllFour, 12), 29);
  EXPECT_EQ(BenchmarkName("BenchmarkAdd", 8), "BenchmarkAdd-8");
  EXPECT_EQ(BenchmarkName("BenchmarkAdd", 1), "BenchmarkAdd");
  EXPECT_EQ(NameColumn("BenchmarkAdd-8", 27), "BenchmarkAdd-8             \t");
}

TEST(ResultFigures, ColumnsFollowTimeAndMemorySettings) {
  struct Case {
    // The initialisers are, in order, iterations, total nanoseconds, total allocations and total
    // bytes. Memory figures are whole-number quotients: with 10 iterations, 25 allocations print
    // as 2 and 15 bytes as 1. Time keeps its fraction, 251'400'000 over 1'000'000'000 being
    // 0.2514.
    BenchmarkFigures f;
    bool memory;
    std::string_view want;
  } cases[] = {
      {{1'000'000'000, 251'400'000, 0, 0}, false, "1000000000\t         0.2514 ns/op\n"},
      {{12, 36'000'000, 0, 0}, false, "      12\t   3000000 ns/op\n"},
      {{10, 0, 3, 15},
       true,
       "      10\t       1 B/op\t       0 allocs/op\n"},  // no time column at zero
      {{10, 1000, 25, 15},
       true,
       "      10\t       100.0 ns/op\t       1 B/op\t       2 allocs/op\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResultFigures(c.f, c.memory), c.want);
}

// A reported figure whose unit already has a column replaces the computed one there instead of
// being appended: 7.000 ns/op stands where 1000 / 10 = 100.0 would. Reported allocations are cut
// to a whole number like computed ones, so 9.9 shows as 9. A B/op of 1e300 shows as 0, while a NaN
// under a unit of its own prints as nan.
TEST(ResultFigures, ThroughputAndReportedFigures) {
  using Figures = std::vector<ReportedFigure>;
  struct Case {
    std::string_view what;
    BenchmarkFigures f;
    bool memory;
    std::string_view want;
  } cases[] = {
      // 4 bytes x 1000 in 2 us: 2000 MB/s, after ns/op and before memory.
      {"throughput",
       {1000, 2000, 0, 0, 4, {}},
       true,
       "    1000\t         2.000 ns/op\t2000.00 MB/s\t       0 B/op\t       0 allocs/op\n"},
      {"no throughput without time", {10, 0, 0, 0, 4, {}}, false, "      10\n"},
      {"own figures in the order reported, aligned as ns/op",
       {10, 1000, 0, 0, 0, Figures{{"items/s", 1.5e6}, {"hits/op", 0.25}}},
       false,
       "      10\t       100.0 ns/op\t   1500000 items/s\t         0.2500 hits/op\n"},
      {"own figures after the memory columns",
       {10, 1000, 0, 0, 0, Figures{{"x/op", 3}}},
       true,
       "      10\t       100.0 ns/op\t       0 B/op\t       0 allocs/op\t         3.000 x/op\n"},
      {"a standard unit takes its column's place",
       {10, 1000, 20, 40, 0, Figures{{"ns/op", 7}, {"MB/s", 1.5}, {"allocs/op", 9.9}}},
       true,
       "      10\t         7.000 ns/op\t   1.50 MB/s\t       4 B/op\t       9 allocs/op\n"},
      {"a reported memory figure shows only with the memory columns",
       {10, 1000, 0, 0, 0, Figures{{"B/op", 5}}},
       false,
       "      10\t       100.0 ns/op\n"},
      {"a NaN or huge memory figure",
       {1, 0, 0, 0, 0, Figures{{"B/op", 1e300}, {"q", NAN}}},
       true,
       "       1\t       0 B/op\t       0 allocs/op\t       nan q\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResultFigures(c.f, c.memory), c.want) << c.what;
}

TEST(BenchmarkHeader, LeavesOutEmptyPackageAndBrand) {
  EXPECT_EQ(BenchmarkHeader("linux", "amd64", "vestrim/ch11", "Some CPU"),
            "os: linux\narch: amd64\npkg: vestrim/ch11\ncpu: Some CPU\n");
  // An empty value takes its whole line with it, label included.
  EXPECT_EQ(BenchmarkHeader("windows", "amd64", "", ""), "os: windows\narch: amd64\n");
}

}  // namespace
}  // namespace runner
