// Reading whole reports: which test, benchmark and package each line belongs
// to, how a run that stopped without its summary line is told apart, and where
// input that is no report, or is cut off, is reported. The texts are those the
// executable and its fixtures print (tests/report_export/ runs them live).
#include "tools/report_reader/report_reader.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/sample_reports.h"

namespace report_reader {
namespace {

// Turns a case label into a name that GoogleTest accepts for a parameterised test, which may hold
// only letters, digits and underscores. Each other byte becomes one underscore and none is
// dropped, so "normal mode, a" gives "normal_mode__a". The result must be unique within a suite,
// so two labels that differ only in punctuation would collide.
std::string TestName(std::string_view label) {
  std::string name;
  // The cast matters because std::isalnum is undefined for a negative value other than EOF, which
  // a plain char above 0x7f can be.
  for (char c : label) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

// A package as one line of text, so that a case states what it expects whole:
// "PATH ENDING [aborted=I] | NAME STATUS SECONDS [depth=D in=PARENT] [msgs...] {out...} | ... ||
// BENCH N ns B allocs".
std::string Describe(const Package& p) {
  // Both name tables are indexed by the enumerator's value with no range check, so they must
  // follow the order in which the enumerators are declared, and a new enumerator needs a new entry
  // here.
  static constexpr const char* kEndings[] = {"PASS", "FAIL", "ABORTED"};
  static constexpr const char* kStatuses[] = {"pass", "fail", "skip"};
  // A dash stands for a package with no path, as when a report has neither a pkg: header nor a
  // package summary line. ABORTED is expected where the run's own PASS or FAIL line is absent,
  // even if a driving tool's "FAIL", tab, path line follows, as for vestrim/c.
  std::string s = (p.path.empty() ? "-" : p.path) + " " + kEndings[static_cast<int>(p.ending)];
  // A zero-based index into the tests, shown whenever it is present, so aborted=0 is a real
  // answer. A test still running is blamed, as is a failed one whose result was the last thing
  // before the report stopped or a signal's crash report began. A time-out after TestA failed, or
  // a pass following a failure, leaves it out.
  if (p.aborted_test) s += " aborted=" + std::to_string(*p.aborted_test);
  // std::to_string writes six decimals and the cut keeps five characters without rounding: 0.013
  // becomes "0.013000", then "0.013". From ten seconds on a decimal is lost, so 12.345 would show
  // as "12.34".
  if (p.elapsed_seconds) s += " elapsed=" + std::to_string(*p.elapsed_seconds).substr(0, 5);
  // Tests appear in the order the reader stored them. The cases rely on that order, because the
  // indices shown for the aborted test and for parents count along this list.
  for (const TestResult& t : p.tests) {
    // The status is looked up only once a result was read. A test that was started but never
    // finished shows "running", whatever its status field holds.
    s += " | " + t.name + " " + (t.has_result ? kStatuses[static_cast<int>(t.status)] : "running");
    // Four characters give the two decimals of a result line: 0.2 becomes "0.200000", then "0.20".
    // A failed benchmark's result line carries no time, so the expected text goes straight from
    // "fail" to "bench".
    if (t.has_time) s += " " + std::to_string(t.seconds).substr(0, 4);
    if (t.benchmark) s += " bench";
    if (t.depth != 0) s += " depth=" + std::to_string(t.depth);
    // The parent is tested for presence, not value, so a child of the first test prints in=0. In
    // the TestTree case the leaf has depth=2 in=1, since TestTree/left is the second entry.
    if (t.parent) s += " in=" + std::to_string(*t.parent);
    // Brackets make the text's remaining indentation visible. A top-level test's message loses its
    // four leading spaces, so a continuation line indented by eight is expected as "[    and a
    // second line]", and a continuation holding only blanks as "[    ]".
    for (const std::string& m : t.messages) s += " [" + m + "]";
    // Lines the test printed itself go in braces, apart from its messages. How the two kinds
    // interleaved in the report is therefore not compared.
    for (const std::string& o : t.output) s += " {" + o + "}";
  }
  // The separator is written once, ahead of the first measurement, so its absence from an expected
  // text also asserts that no line was taken for a benchmark result.
  if (!p.measurements.empty()) s += " ||";
  for (const Measurement& m : p.measurements) {
    // The time per operation is printed unconditionally, unlike the optional figures below. A
    // result line with no ns/op column must therefore read as 0.000000, as in the memory columns
    // case.
    s += " " + m.name + " " + std::to_string(m.iterations) + " " + std::to_string(m.ns_per_op);
    // Memory figures show when present, even if zero: "0 B/op" gives 0.000000B, while a line
    // without that column gives nothing. This keeps a measured zero apart from a missing figure.
    if (m.bytes_per_op) s += " " + std::to_string(*m.bytes_per_op) + "B";
    if (m.allocs_per_op) s += " " + std::to_string(*m.allocs_per_op) + "a";
    // Remaining units, MB/s among them, follow the memory figures wherever they stood in the line.
    // In the child benchmarks case 92.59 MB/s comes before 64 B/op in the input but after
    // 64.000000B in the expected text.
    for (const auto& [unit, value] : m.other_figures) s += " " + std::to_string(value) + unit;
  }
  // The check also guards front(), which is undefined on an empty container.
  if (!p.crash_report.empty()) {
    // Only the number of lines and the first line are shown. The count still catches lines that
    // strayed elsewhere: kCrashReport has six, including its blank line and the BenchmarkLookalike
    // line, hence crash=6.
    s += " crash=" + std::to_string(p.crash_report.size()) + ":" + p.crash_report.front();
  }
  // The package's own lines use the same braces as a test's output, so only their place at the end
  // marks them.
  for (const std::string& o : p.other_output) s += " {" + o + "}";
  return s;
}

// One row of the reading table: a whole report as input and the complete expected result for it.
struct ReadCase {
  const char* label;
  // A std::string rather than a pointer, so that rows can be built by joining kHeader or
  // kCrashReport with further literals.
  std::string text;
  std::vector<std::string> packages;  // Describe() of each
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// ReadCase. Without it a failure would print the raw bytes of the struct instead of the label.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.label; }

// Needs no set-up of its own; it ties the parameter type to the test body and to the table, which
// both refer to it by name.
class ReadsReports : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadsReports, EachLineWhereItBelongs) {
  const ReadCase& c = GetParam();
  ParsedReport parsed = ReadReport(c.text);
  // Stops here on an error, so a report that was refused is not also compared. The streamed
  // expression is evaluated only when the assertion fails, which is when there is an error to
  // dereference.
  ASSERT_FALSE(parsed.error) << parsed.error->line << ": " << parsed.error->message;
  std::vector<std::string> got;
  for (const Package& p : parsed.report.packages) got.push_back(Describe(p));
  // Comparing the whole list checks the number and order of packages too. Two summary lines
  // without package lines between them must yield two entries, "- PASS" and "- FAIL | TestAdd fail
  // 0.00".
  EXPECT_EQ(got, c.packages);
}

const char kHeader[] =
    "os: linux\narch: amd64\npkg: vestrim/ch11\ncpu: Oxide Virtual Turin-like Processor   \n";

// The crash report the runner writes on standard error, as `2>&1` merges it:
// its trace's source lines are indented as message continuations are.
const char kCrashReport[] =
    "panic: runtime error: signal SIGSEGV: segmentation violation (fault address 0x0)\n"
    "\n"
    "thread \"TestNullDereference\" (aborted):\n"
    "#0  0x00007fdd33e101e6 crash::TestNullDereference(runner::TestHandle&)\n"
    "        /src/tests/crash/fixture_crash/routines.cc:51\n"
    "BenchmarkLookalike 12 ns/op\n";

// Indentation decides most of the harder rows. A child's result line is indented four spaces per
// level and its messages four more, so in the TestTree case the depth 2 leaf has its result at
// eight and its messages at twelve. The quoted result for leaf#01/x sits at sixteen, where a depth
// 3 result would be at twelve, so it stays message text. In verbose mode messages go instead to
// the test last named by a RUN or CONT line, even after another test's result.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadsReports,
    testing::Values(
        ReadCase{"normal mode, a failure with several messages, one of two lines",
                 "--- FAIL: TestAdd (0.00s)\n"
                 "    add_test.cc:25: expect: 2, actual: 0\n"
                 "    add_test.cc:25: expect: 24, actual: 0\n"
                 "        and a second line\n"
                 "FAIL\n",
                 {"- FAIL | TestAdd fail 0.00 [add_test.cc:25: expect: 2, actual: 0] "
                  "[add_test.cc:25: expect: 24, actual: 0] [    and a second line]"}},
        ReadCase{"verbose with a count and a processor list; the header names the package",
                 "=== RUN   TestAdd\n--- PASS: TestAdd (0.00s)\n"
                 "=== RUN   TestAdd\n--- PASS: TestAdd (0.01s)\n" +
                     std::string(kHeader) +
                     "BenchmarkAdd\n"
                     "BenchmarkAdd           \t      10\t         5.100 ns/op\n"
                     "BenchmarkAdd-2         \t      10\t         2.900 ns/op\n"
                     "PASS\n",
                 {"vestrim/ch11 PASS | TestAdd pass 0.00 | TestAdd pass 0.01 || "
                  "BenchmarkAdd 10 5.100000 BenchmarkAdd-2 10 2.900000"}},
        ReadCase{"memory columns, a time of zero left out, CRLF ends",
                 std::string(kHeader) +
                     "BenchmarkAdd-2   \t1000000000\t         0.2514 ns/op\t       0 B/op\t"
                     "       0 allocs/op\r\n"
                     "BenchmarkAdd-2   \t1000\t       0 B/op\t       0 allocs/op\r\nPASS\r\n",
                 {"vestrim/ch11 PASS || BenchmarkAdd-2 1000000000 0.251400 0.000000B 0.000000a "
                  "BenchmarkAdd-2 1000 0.000000 0.000000B 0.000000a"}},
        ReadCase{"verbose crash with standard error merged: the failed test is to blame, "
                 "the trace is the crash report's",
                 "=== RUN   TestNullDereference\n"
                 "    routines.cc:49: about to dereference null\n"
                 "--- FAIL: TestNullDereference (0.01s)\n" +
                     std::string(kCrashReport),
                 {"- ABORTED aborted=0 | TestNullDereference fail 0.01 [routines.cc:49: about to "
                  "dereference null] crash=6:panic: runtime error: signal SIGSEGV: segmentation "
                  "violation (fault address 0x0)"}},
        ReadCase{"normal mode crash, standard output alone: the report stops after --- FAIL",
                 "--- FAIL: TestThrow (0.00s)\n    routines.cc:42: about to throw\n",
                 {"- ABORTED aborted=0 | TestThrow fail 0.00 [routines.cc:42: about to throw]"}},
        ReadCase{"verbose time-out: the test that was running has no result",
                 "=== RUN   TestQuick\n--- PASS: TestQuick (0.00s)\n=== RUN   TestHang\n",
                 {"- ABORTED aborted=1 | TestQuick pass 0.00 | TestHang running"}},
        ReadCase{"normal-mode time-out, merged: nothing to blame but the crash report",
                 "panic: test timed out after 300ms\n\nthread \"TestHang\":\n",
                 {"- ABORTED crash=3:panic: test timed out after 300ms"}},
        ReadCase{"normal-mode time-out after a failed test, merged: that failure stands",
                 "--- FAIL: TestA (0.00s)\n    a.cc:1: no\npanic: test timed out after 1s\n",
                 {"- ABORTED | TestA fail 0.00 [a.cc:1: no] crash=1:panic: test timed out after "
                  "1s"}},
        ReadCase{"the report stops after a passing test: aborted with no test to blame",
                 "=== RUN   TestAdd\n--- FAIL: TestAdd (0.00s)\n=== RUN   TestB\n"
                 "--- PASS: TestB (0.00s)\n",
                 {"- ABORTED | TestAdd fail 0.00 | TestB pass 0.00"}},
        ReadCase{"a failed benchmark after its name column, with a message",
                 std::string(kHeader) +
                     "BenchmarkAdd-2   \t--- FAIL: BenchmarkAdd-2\n    add_test.cc:9: boom\n"
                     "BenchmarkStringAdd-2\t      10\t 5 ns/op\nFAIL\n",
                 {"vestrim/ch11 FAIL | BenchmarkAdd-2 fail bench [add_test.cc:9: boom] || "
                  "BenchmarkStringAdd-2 10 5.000000"}},
        ReadCase{"child benchmarks with throughput and figures of their own, a failing child "
                 "and the parent it fails",
                 std::string(kHeader) +
                     "BenchmarkFamily/small-2     \t      10\t        43.20 ns/op\t  92.59 MB/s"
                     "\t      64 B/op\t       1 allocs/op\t         0.2500 hits/op"
                     "\t     -1500 delta/op\n"
                     "BenchmarkFamily/outer/in#01-2 \t--- FAIL: BenchmarkFamily/outer/in#01-2\n"
                     "    f.cc:7: bad\n"
                     "--- FAIL: BenchmarkFamily-2\n"
                     "FAIL\n",
                 {"vestrim/ch11 FAIL | BenchmarkFamily/outer/in#01-2 fail bench [f.cc:7: bad] | "
                  "BenchmarkFamily-2 fail bench || BenchmarkFamily/small-2 10 43.200000 "
                  "64.000000B 1.000000a 92.590000MB/s 0.250000hits/op -1500.000000delta/op"}},
        ReadCase{"verbose: each level's bare name, then the child's result line",
                 std::string(kHeader) +
                     "BenchmarkFamily\nBenchmarkFamily/outer\nBenchmarkFamily/outer/inner\n"
                     "BenchmarkFamily/outer/inner \t       1\t         2.000 ns/op\n"
                     "PASS\n",
                 {"vestrim/ch11 PASS || BenchmarkFamily/outer/inner 1 2.000000"}},
        ReadCase{"a skipped test, its reason, output and a complaint outside any test",
                 "=== RUN   TestX\nprinted by the test\n    x.cc:3: not on this system\n"
                 "--- SKIP: TestX (0.00s)\ntesting: warning: no tests to run\nPASS\n",
                 {"- PASS | TestX skip 0.00 [x.cc:3: not on this system] {printed by the test} "
                  "{testing: warning: no tests to run}"}},
        ReadCase{"interleaved tests: messages after CONT belong to the test named",
                 "=== RUN   TestA\n=== RUN   TestB\n=== CONT  TestA\n    a.cc:1: from A\n"
                 "--- FAIL: TestA (0.00s)\n--- PASS: TestB (0.00s)\nFAIL\n",
                 {"- FAIL | TestA fail 0.00 [a.cc:1: from A] | TestB pass 0.00"}},
        // An example's output, blank lines and report look-alikes included,
        // stays with the example.
        ReadCase{
            "verbose: an example's got and want after a test's result",
            "=== RUN   TestA\n--- PASS: TestA (0.00s)\n=== RUN   ExampleA\n"
            "--- FAIL: ExampleA (0.00s)\n    got:\n        one\n        \n"
            "        --- PASS: TestA (0.00s)\n    want:\n        one\n        PASS\n"
            "=== RUN   ExampleB\n--- PASS: ExampleB (0.00s)\nFAIL\n",
            {"- FAIL | TestA pass 0.00 | ExampleA fail 0.00 [got:] [    one] [    ] "
             "[    --- PASS: TestA (0.00s)] [want:] [    one] [    PASS] | ExampleB pass 0.00"}},
        ReadCase{
            "verbose: children, a skip with its reason, parallel tests paused",
            sample_reports::kChildrenSkipParallel,
            {"- FAIL | TestTable fail 0.00 | TestTable/empty pass 0.00 depth=1 in=0 | "
             "TestTable/one_item fail 0.00 depth=1 in=0 [table_test.cc:20: got 2, want 1] | "
             "TestTable/skipped skip 0.00 depth=1 in=0 [table_test.cc:25: not on this system] | "
             "TestSlow pass 0.20 | TestOther pass 0.20"}},
        ReadCase{"normal mode: a child's result line after its parent's, its message deeper",
                 "--- FAIL: TestTable (0.00s)\n"
                 "    --- FAIL: TestTable/one_item (0.00s)\n"
                 "        table_test.cc:20: got 2, want 1\n"
                 "FAIL\n",
                 {"- FAIL | TestTable fail 0.00 | TestTable/one_item fail 0.00 depth=1 in=0 "
                  "[table_test.cc:20: got 2, want 1]"}},
        ReadCase{"normal mode: later lines under a grandchild, the parent's messages around "
                 "its children's, a result line quoted in a message",
                 "--- FAIL: TestTree (0.01s)\n"
                 "    tree_test.cc:5: before\n"
                 "    --- FAIL: TestTree/left (0.00s)\n"
                 "        --- FAIL: TestTree/left/leaf#01 (0.00s)\n"
                 "            tree_test.cc:9: got\n"
                 "                two lines\n"
                 "                --- FAIL: TestTree/left/leaf#01/x (0.00s)\n"
                 "            tree_test.cc:10: again\n"
                 "    tree_test.cc:7: after\n"
                 "        its second line\n"
                 "        --- FAIL: TestTree/right (0.00s)\n"
                 "--- FAIL: TestNext (0.00s)\n"
                 "    next_test.cc:1: no\n"
                 "        --- FAIL: TestNext/x (0.00s)\n"
                 "FAIL\n",
                 {"- FAIL | TestTree fail 0.01 [tree_test.cc:5: before] [tree_test.cc:7: after] "
                  "[    its second line] [    --- FAIL: TestTree/right (0.00s)] | TestTree/left "
                  "fail 0.00 depth=1 in=0 | "
                  "TestTree/left/leaf#01 fail 0.00 depth=2 in=1 [tree_test.cc:9: got] "
                  "[    two lines] [    --- FAIL: TestTree/left/leaf#01/x (0.00s)] "
                  "[tree_test.cc:10: again] | TestNext fail 0.00 [next_test.cc:1: no] "
                  "[    --- FAIL: TestNext/x (0.00s)]"}},
        ReadCase{
            "verbose parallel children: each message goes to the test last named, "
            "also after another test's result",
            "=== RUN   TestPar\n"
            "=== RUN   TestPar/a\n"
            "=== PAUSE TestPar/a\n"
            "=== RUN   TestPar/b\n"
            "=== PAUSE TestPar/b\n"
            "    par_test.cc:2: the parent goes on\n"
            "=== CONT  TestPar/a\n"
            "    par_test.cc:3: a starts\n"
            "=== CONT  TestPar/b\n"
            "    par_test.cc:4: b starts\n"
            "        on two lines\n"
            "=== CONT  TestPar/a\n"
            "    par_test.cc:5: a ends\n"
            "=== RUN   TestSlow\n"
            "=== PAUSE TestSlow\n"
            "=== RUN   TestQuick\n"
            "=== PAUSE TestQuick\n"
            "=== CONT  TestSlow\n"
            "=== CONT  TestQuick\n"
            "--- FAIL: TestPar (0.00s)\n"
            "    --- FAIL: TestPar/b (0.00s)\n"
            "    --- PASS: TestPar/a (0.00s)\n"
            "=== CONT  TestSlow\n"
            "    slow_test.cc:1: first\n"
            "--- PASS: TestQuick (0.10s)\n"
            "    slow_test.cc:2: second\n"
            "printed by the slow one\n"
            "--- PASS: TestSlow (0.20s)\n"
            "FAIL\n",
            {"- FAIL | TestPar fail 0.00 [par_test.cc:2: the parent goes on] | "
             "TestPar/a pass 0.00 depth=1 in=0 [par_test.cc:3: a starts] [par_test.cc:5: a ends] | "
             "TestPar/b fail 0.00 depth=1 in=0 [par_test.cc:4: b starts] [    on two lines] | "
             "TestSlow pass 0.20 [slow_test.cc:1: first] [slow_test.cc:2: second] "
             "{printed by the slow one} | TestQuick pass 0.10"}},
        ReadCase{
            "verbose time-out inside a child: the child is to blame, neither has a result",
            "=== RUN   TestTree\n=== RUN   TestTree/left_side\n",
            {"- ABORTED aborted=1 | TestTree running | TestTree/left_side running depth=1 in=0"}},
        ReadCase{"several packages, each closed by the package summary line of a driving tool",
                 "--- FAIL: TestA (0.01s)\n    a.cc:1: no\nFAIL\nFAIL\tvestrim/a\t0.013s\n"
                 "PASS\nok  \tvestrim/b\t0.002s\n"
                 "=== RUN   TestC\n"
                 "panic: test timed out after 1s\n#0 0x1 f\nFAIL\tvestrim/c\t1.005s\n",
                 {"vestrim/a FAIL elapsed=0.013 | TestA fail 0.01 [a.cc:1: no]",
                  "vestrim/b PASS elapsed=0.002",
                  "vestrim/c ABORTED aborted=0 elapsed=1.005 | "
                  "TestC running crash=2:panic: test timed out after 1s"}},
        ReadCase{"two reports one after another without package lines",
                 "PASS\n--- FAIL: TestAdd (0.00s)\nFAIL\n",
                 {"- PASS", "- FAIL | TestAdd fail 0.00"}},
        ReadCase{"names hold any bytes",
                 "--- FAIL: Test\xff\x01 \xc3\xa9 (x) (0.50s)\nFAIL\n",
                 {"- FAIL | Test\xff\x01 \xc3\xa9 (x) fail 0.50"}}),
    [](const testing::TestParamInfo<ReadCase>& info) { return TestName(info.param.label); });

// One row of the refusal table: the input, where the error must be placed and part of what it must
// say.
struct ErrorCase {
  const char* label;
  std::string text;
  // Counted from 1, with 0 reserved for input that has no lines at all.
  std::size_t line;
  // Matched as a substring, so a row pins down the part that matters and the rest of the wording
  // may change. It must not be empty, since an empty piece is found in any message.
  std::string message_piece;
};

// Same role as the overload for ReadCase, and bound to ErrorCase's namespace in the same way.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.label; }

class RejectsInput : public testing::TestWithParam<ErrorCase> {};

TEST_P(RejectsInput, NamesTheLineAndTheFault) {
  const ErrorCase& c = GetParam();
  ParsedReport parsed = ReadReport(c.text);
  // Has to be fatal, because the checks below dereference the error.
  ASSERT_TRUE(parsed.error);
  EXPECT_EQ(parsed.error->line, c.line);
  // The full message is printed on a mismatch, as the failed comparison itself would show only two
  // positions.
  EXPECT_NE(parsed.error->message.find(c.message_piece), std::string::npos)
      << parsed.error->message;
}

// The rows also fix which complaint wins. "BenchmarkAdd-2" with nothing after its tab lacks an end
// of line too, yet the missing iteration count is what must be reported. For input that is no
// report the first line that is not blank is named, so "\nhello" gives 2. A negative MB/s is
// refused, while the reading table accepts -1500 delta/op, and "nan" is refused even for a
// benchmark's own unit.
INSTANTIATE_TEST_SUITE_P(
    Table, RejectsInput,
    testing::Values(
        ErrorCase{"empty", "", 0, "empty: no report"},
        ErrorCase{"not a report", "\nhello\nworld\n", 2, "not a report of a test executable"},
        ErrorCase{"complaints alone", "testing: open x: No such file or directory\n", 1,
                  "not a report"},
        ErrorCase{"the last line cut off", "=== RUN   TestAdd\n--- PASS: TestAdd (0.00s)\nPA", 3,
                  "cut short: no end of line"},
        ErrorCase{"a name column and nothing after it (killed while measuring)",
                  std::string(kHeader) + "BenchmarkAdd-2   \t", 5,
                  "result line for BenchmarkAdd-2 cut short: no iteration count"},
        ErrorCase{"a figure that is no number", "BenchmarkAdd-2 \t 100\t 1,5 ns/op\nPASS\n", 1,
                  "bad value \"1,5\""},
        ErrorCase{"a negative throughput", "BenchmarkAdd-2 \t 100\t 1.5 ns/op\t -2.00 MB/s\n", 1,
                  "bad value \"-2.00\""},
        ErrorCase{"a figure of its own that is no number",
                  "BenchmarkAdd-2 \t 100\t 1.5 ns/op\t nan hits/op\n", 1, "bad value \"nan\""}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return TestName(info.param.label); });

}  // namespace
}  // namespace report_reader
