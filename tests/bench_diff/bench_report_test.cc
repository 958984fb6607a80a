// Reading reports: which lines are results, what they carry, and where a
// broken one is reported.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/bench_diff/report.h"

namespace bench_diff {
namespace {

// Test names from the cases' labels: letters and digits, the rest as '_'.
std::string TestName(std::string_view label) {
  std::string name;
  // The cast matters because isalnum is undefined for a negative char. Each other character gives
  // its own underscore, so "compared; CRLF" becomes "compared__CRLF". Labels within a table must
  // still differ after this, since GoogleTest requires unique parameter names.
  for (char c : label) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

using Figures = std::vector<double>;

// What one benchmark should have gathered, its figures in the order of their lines. An empty
// vector means that no line carried that column, which is different from a vector of zeros.
struct Expected {
  std::string name;
  Figures ns, bytes, allocs;
};

struct ReadCase {
  const char* label;
  std::string text;
  std::vector<Expected> benchmarks;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReadCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.label; }

class ReadsResults : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadsResults, FiguresByNameInOrderOfFirstAppearance) {
  const ReadCase& c = GetParam();
  ParsedReport parsed = ParseReport(c.text);
  // The streamed message is evaluated only when the assertion fails, that is, when there is an
  // error to dereference.
  ASSERT_FALSE(parsed.error) << parsed.error->line << ": " << parsed.error->message;
  // Fatal, because the loop indexes the parsed benchmarks by the expected count.
  ASSERT_EQ(parsed.report.benchmarks.size(), c.benchmarks.size());
  for (std::size_t i = 0; i < c.benchmarks.size(); ++i) {
    const BenchmarkSamples& got = parsed.report.benchmarks[i];
    const Expected& want = c.benchmarks[i];
    EXPECT_EQ(got.name, want.name);
    // Exact comparison of doubles is sound here: 0.2600 in a report and 0.26 in the table read as
    // the same nearest double.
    EXPECT_EQ(got.ns_per_op, want.ns);
    EXPECT_EQ(got.bytes_per_op, want.bytes);
    EXPECT_EQ(got.allocs_per_op, want.allocs);
  }
}

const char kHeader[] = "os: linux\narch: amd64\npkg: vestrim/ch11\ncpu: Some CPU @ 2.0GHz   \n";

// Repeated names gather into one entry at the place of their first appearance: BenchmarkAdd-2,
// BenchmarkStringAdd-2, BenchmarkAdd-2 gives two entries, the first with 0.2514 and 0.26. The
// suffix is part of the name, so BenchmarkAdd and BenchmarkAdd-2 stay apart. A line with an
// iteration count but no time adds a time of 0, while missing memory columns add nothing; hence
// two times but one bytes figure in the zero case. Indented lines are passed over even when they
// look like results.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadsResults,
    testing::Values(
        ReadCase{"normal mode with memory columns, header and summary skipped",
                 std::string(kHeader) +
                     "BenchmarkAdd-2             \t1000000000\t         0.2514 ns/op\t       0 "
                     "B/op\t       0 allocs/op\n"
                     "BenchmarkStringAdd-2       \t     465\t   2398124 ns/op\t189434458 B/op\t"
                     "    9988 allocs/op\n"
                     "BenchmarkAdd-2             \t1000000000\t         0.2600 ns/op\t       0 "
                     "B/op\t       0 allocs/op\n"
                     "PASS\n",
                 {{"BenchmarkAdd-2", {0.2514, 0.26}, {0, 0}, {0, 0}},
                  {"BenchmarkStringAdd-2", {2398124}, {189434458}, {9988}}}},
        ReadCase{
            "verbose mode: test lines and bare names are not results",
            "=== RUN   TestAdd\n--- PASS: TestAdd (0.00s)\n" + std::string(kHeader) +
                "BenchmarkAdd\nBenchmarkAdd-2   \t 1000\t  3.5 ns/op\n"
                "BenchmarkStringBuilder\nBenchmarkStringBuilder-2\t 20\t 51502 ns/op\n"
                "PASS\n",
            {{"BenchmarkAdd-2", {3.5}, {}, {}}, {"BenchmarkStringBuilder-2", {51502}, {}, {}}}},
        ReadCase{"child tests, their pauses, skips and indented messages are not results",
                 "=== RUN   TestTable\n=== RUN   TestTable/Benchmark_like#01\n"
                 "=== PAUSE TestTable/Benchmark_like#01\n=== CONT  TestTable/Benchmark_like#01\n"
                 "    table_test.cc:25: not on this system\n"
                 "        BenchmarkAdd-2 \t 1\t 9 ns/op\n"
                 "--- PASS: TestTable (0.00s)\n"
                 "    --- SKIP: TestTable/Benchmark_like#01 (0.00s)\n" +
                     std::string(kHeader) +
                     "BenchmarkAdd\nBenchmarkAdd-2   \t 1000\t  3.5 ns/op\nPASS\n",
                 {{"BenchmarkAdd-2", {3.5}, {}, {}}}},
        ReadCase{"a processor list gives one name per count",
                 "BenchmarkAdd      \t 1000\t 1.0 ns/op\nBenchmarkAdd-2    \t 1000\t 2.0 ns/op\n"
                 "BenchmarkAdd      \t 1000\t 1.5 ns/op\n",
                 {{"BenchmarkAdd", {1.0, 1.5}, {}, {}}, {"BenchmarkAdd-2", {2.0}, {}, {}}}},
        ReadCase{"a time of exactly zero is left out of the line",
                 "BenchmarkAdd-2 \t 1000\t       0 B/op\t       0 allocs/op\n"
                 "BenchmarkAdd-2 \t 1000\n",
                 {{"BenchmarkAdd-2", {0, 0}, {0}, {0}}}},
        ReadCase{"throughput is read past, not compared; CRLF line ends",
                 "BenchmarkAdd-2 \t 1000\t  3.0 ns/op\t 100.00 MB/s\t 8 B/op\t 1 allocs/op\r\n",
                 {{"BenchmarkAdd-2", {3}, {8}, {1}}}},
        ReadCase{"a failed benchmark has no figures and is passed over",
                 "BenchmarkAdd-2   \t--- FAIL: BenchmarkAdd-2\n    add_test.cc:9: boom\n"
                 "BenchmarkStringAdd-2\t 10\t 5 ns/op\nFAIL\n",
                 {{"BenchmarkStringAdd-2", {5}, {}, {}}}}),
    [](const testing::TestParamInfo<ReadCase>& info) { return TestName(info.param.label); });

// A report that must be refused. The line counts from 1, and 0 stands for a fault of the report as
// a whole, such as having no results.
struct ErrorCase {
  const char* label;
  std::string text;
  std::size_t line;
  std::string message_piece;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.label; }

class RejectsReport : public testing::TestWithParam<ErrorCase> {};

TEST_P(RejectsReport, NamesTheLineAndTheFault) {
  const ErrorCase& c = GetParam();
  ParsedReport parsed = ParseReport(c.text);
  // Fatal, since the checks below dereference the error.
  ASSERT_TRUE(parsed.error) << c.label;
  EXPECT_EQ(parsed.error->line, c.line) << c.label;
  // Looks for a piece of the message only, so the wording around it can change without breaking
  // the table.
  EXPECT_NE(parsed.error->message.find(c.message_piece), std::string::npos)
      << c.label << ": " << parsed.error->message;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RejectsReport,
    testing::Values(
        ErrorCase{"empty", "", 0, "no benchmark result lines"},
        ErrorCase{"tests only", "=== RUN   TestAdd\n--- PASS: TestAdd (0.00s)\nPASS\n", 0,
                  "no benchmark result lines"},
        ErrorCase{"header without results (the run crashed)", std::string(kHeader), 0,
                  "no benchmark result lines"},
        ErrorCase{"name column alone", std::string(kHeader) + "BenchmarkAdd-2   \t\n", 5,
                  "result line for BenchmarkAdd-2 cut short: no iteration count"},
        ErrorCase{"value without its unit",
                  "BenchmarkAdd-2 \t 1000\t 1 ns/op\nBenchmarkAdd-2 \t 1000\t 2.5\n", 2,
                  "cut short: 2.5 has no unit"},
        ErrorCase{"last line without its end",
                  "BenchmarkAdd-2 \t 1000\t 1 ns/op\nBenchmarkAdd-2 \t 1000\t 2.5 ns/op", 2,
                  "cut short: no end of line"},
        ErrorCase{"bare name at the very end", "BenchmarkAdd-2 \t 1000\t 1 ns/op\nBenchmarkAdd", 2,
                  "no iteration count"},
        ErrorCase{"iteration count not a number", "BenchmarkAdd-2 \t 10x0\t 1 ns/op\n", 1,
                  "bad iteration count \"10x0\""},
        ErrorCase{"figure not a number", "\nBenchmarkAdd-2 \t 100\t 1,5 ns/op\n", 2,
                  "bad value \"1,5\""},
        ErrorCase{"negative figure", "BenchmarkAdd-2 \t 100\t -1 ns/op\n", 1, "bad value"}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return TestName(info.param.label); });

}  // namespace
}  // namespace bench_diff
