// The command line as a user types it: each case runs the real executable and
// compares standard output, standard error and the status whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "tests/support/package_facts.h"

// The path the executable was started by, as it sees it: a Windows build run
// under Wine sees a DOS path.
#ifndef CH11_TEST_EXE_ARGV0
#define CH11_TEST_EXE_ARGV0 CH11_TEST_EXE
#endif
// What -test.outputdir puts between the directory and a file: a backslash on
// Windows.
#ifndef CH11_TARGET_PATH_SEPARATOR
#define CH11_TARGET_PATH_SEPARATOR "/"
#endif
#ifndef CH11_TARGET_OS
#define CH11_TARGET_OS "linux"
#endif

namespace e2e {
namespace {

using harness::MaskVarying;
using harness::Outcome;
using harness::RunProgram;

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The help listing as this executable prints it, from the golden file.
std::string HelpListing() {
  std::ifstream file(HELP_GOLDEN);
  std::stringstream text;
  text << file.rdbuf();
  std::string help = ReplaceAll(text.str(), "{program}", CH11_TEST_EXE_ARGV0);
  return ReplaceAll(help, "{processors}", std::to_string(StartupProcessors()));
}

constexpr std::string_view kVerbosePass = "=== RUN   TestAdd\n--- PASS: TestAdd (D.DDs)\n";

std::string Repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

struct Case {
  std::vector<std::string> args;
  std::string out;
  std::string err;  // "{help}" stands for the help listing
  int status;
};

void PrintTo(const Case& c, std::ostream* os) {
  for (const std::string& a : c.args) *os << "[" << a << "] ";
}

class CommandLine : public testing::TestWithParam<Case> {};

TEST_P(CommandLine, PrintsExactlyAndEndsWithItsStatus) {
  const Case& c = GetParam();
  Outcome o = RunProgram(CH11_TEST_EXE, c.args);
  EXPECT_EQ(MaskVarying(o.out), c.out);
  EXPECT_EQ(o.err, ReplaceAll(c.err, "{help}", HelpListing()));
  EXPECT_EQ(o.status, c.status);
}

const std::string kHelp = "{help}";
const std::string kPass = "PASS\n";
const std::string kNoTests = "testing: warning: no tests to run\n";
const std::string kVerbose = std::string(kVerbosePass) + "PASS\n";

INSTANTIATE_TEST_SUITE_P(
    Syntax, CommandLine,
    testing::Values(
        Case{{"-test.v"}, kVerbose, "", 0}, Case{{"--test.v"}, kVerbose, "", 0},
        Case{{"-test.v=true"}, kVerbose, "", 0}, Case{{"-test.v=0"}, kPass, "", 0},
        // An on/off option takes its value only after "=": "true" ends reading.
        Case{{"-test.v", "true", "-test.run=X"}, kVerbose, "", 0},
        Case{{"foo", "-h"}, kPass, "", 0}, Case{{"-test.run", "Add", "-test.v"}, kVerbose, "", 0},
        Case{{"--test.run=Add", "-test.v"}, kVerbose, "", 0}, Case{{"-h"}, "", kHelp, 0},
        Case{{"--help"}, "", kHelp, 0},
        Case{{"-test.v=yes"},
             "",
             "invalid boolean value \"yes\" for -test.v: parse error\n" + kHelp,
             2},
        Case{{"-v"}, "", "flag provided but not defined: -v\n" + kHelp, 2},
        Case{{"---test.v"}, "", "bad flag syntax: ---test.v\n" + kHelp, 2},
        Case{{"-test.v", "-test.run"}, "", "flag needs an argument: -test.run\n" + kHelp, 2},
        // Reading stops at the first error: the later bad option is never seen.
        Case{{"-test.count=x", "-nope"},
             "",
             "invalid value \"x\" for flag -test.count: parse error\n" + kHelp,
             2}));

INSTANTIATE_TEST_SUITE_P(
    ValueForms, CommandLine,
    testing::Values(
        Case{{"-test.benchtime=0"},
             "",
             "invalid value \"0\" for flag -test.benchtime: invalid duration\n" + kHelp,
             2},
        Case{{"-test.benchtime=0x"},
             "",
             "invalid value \"0x\" for flag -test.benchtime: invalid count\n" + kHelp,
             2},
        Case{{"-test.fuzzminimizetime=0"}, kPass, "", 0},
        Case{{"-test.count=18446744073709551616"},
             "",
             "invalid value \"18446744073709551616\" for flag -test.count: value out of range\n" +
                 kHelp,
             2},
        Case{{"-test.count=0x10", "-test.v"}, Repeat(kVerbosePass, 16) + kPass, "", 0},
        Case{{"-test.count=0b1_0", "-test.v"}, Repeat(kVerbosePass, 2) + kPass, "", 0},
        Case{{"-test.timeout=-1s"}, kPass, "", 0},
        // The largest limits the value form accepts lie beyond what the clock
        // can hold: they never expire.
        Case{{"-test.timeout=2562047h47m16s"}, kPass, "", 0},
        Case{{"-test.timeout=9223372036854775807ns"}, kPass, "", 0},
        Case{{"-test.timeout=1h", "-test.short", "-test.blockprofilerate=-1"}, kPass, "", 0},
        // A control character reaches the runner as typed and is quoted back.
        Case{{"-test.memprofilerate=\x01"},
             "",
             "invalid value \"\\x01\" for flag -test.memprofilerate: parse error\n" + kHelp,
             2}));

INSTANTIATE_TEST_SUITE_P(
    StartupChecks, CommandLine,
    testing::Values(
        Case{{"-test.parallel=0"},
             "",
             "testing: -parallel can only be given a positive integer\n" + kHelp,
             2},
        Case{{"-test.fuzz=x"},
             "",
             "testing: -test.fuzzcachedir must be set if -test.fuzz is set\n" + kHelp,
             2},
        // The parallel check comes first.
        Case{{"-test.fuzz=x", "-test.parallel=-3"},
             "",
             "testing: -parallel can only be given a positive integer\n" + kHelp,
             2},
        Case{{"-test.fuzz=x", "-test.fuzzcachedir=d", "-test.run=none"}, kPass, "", 0},
        Case{{"-test.shuffle=OFF"},
             "",
             "testing: -shuffle should be \"off\", \"on\", or a valid integer: ParseDecimal: "
             "parsing \"OFF\": invalid syntax\n",
             2},
        Case{{"-test.shuffle=99999999999999999999"},
             "",
             "testing: -shuffle should be \"off\", \"on\", or a valid integer: ParseDecimal: "
             "parsing \"99999999999999999999\": value out of range\n",
             2},
        // The seed is printed in decimal, so that passing it back repeats the order.
        Case{{"-test.shuffle=12345", "-test.v"}, "-test.shuffle 12345\n" + kVerbose, "", 0},
        Case{{"-test.shuffle=off"}, kPass, "", 0},
        // The shuffle is checked before the processor list.
        Case{{"-test.shuffle=x", "-test.cpu=0"},
             "",
             "testing: -shuffle should be \"off\", \"on\", or a valid integer: ParseDecimal: "
             "parsing \"x\": invalid syntax\n",
             2},
        Case{{"-test.cpu=1,,2", "-test.v"}, Repeat(kVerbosePass, 2) + kPass, "", 0},
        Case{{"-test.cpu= 2 ", "-test.v"}, kVerbose, "", 0},
        Case{{"-test.cpu=0"}, "", "testing: invalid value \"0\" for -test.cpu\n", 1},
        Case{{"-test.cpu=1, x ,2"}, "", "testing: invalid value \"x\" for -test.cpu\n", 1},
        Case{{"-test.coverprofile=c.out"},
             "",
             "testing: cannot use -test.coverprofile because test binary was not built with "
             "coverage enabled\n",
             2},
        Case{{"-test.outputdir=/nonexistent", "-test.trace=t.out"},
             kPass,
             "testing: open /nonexistent" CH11_TARGET_PATH_SEPARATOR
             "t.out: No such file or directory\n",
             0},
        Case{{"-test.fuzzworker"}, "", "", 0}));

INSTANTIATE_TEST_SUITE_P(
    Listing, CommandLine,
    testing::Values(
        Case{{"-test.list=."},
             "TestAdd\nBenchmarkAdd\nBenchmarkStringSprintf\nBenchmarkStringAdd\n"
             "BenchmarkStringBuilder\n",
             "",
             0},
        // Listing ends the run before the shuffle and the processor list are read.
        Case{{"-test.list=Bench", "-test.shuffle=bad", "-test.cpu=0"},
             "BenchmarkAdd\nBenchmarkStringSprintf\nBenchmarkStringAdd\nBenchmarkStringBuilder\n",
             "",
             0},
        // The pattern is matched whole: a "/" does not cut it into levels.
        Case{{"-test.list=Add$|^Test"}, "TestAdd\nBenchmarkAdd\nBenchmarkStringAdd\n", "", 0},
        Case{{"-test.list=Test/Add"}, "", "", 0}, Case{{"-test.list=nothing"}, "", "", 0},
        Case{{"-test.list=("},
             "",
             "testing: invalid regexp in -test.list (\"(\"): error parsing regexp: missing "
             "closing ): `(`\n",
             1}));

INSTANTIATE_TEST_SUITE_P(
    Selection, CommandLine,
    testing::Values(
        Case{{"-test.run=Test Add"}, kPass, kNoTests, 0},
        Case{{"-test.run=Add/x", "-test.v"}, kVerbose, "", 0},
        Case{{"-test.run=^Add"}, kPass, kNoTests, 0},
        Case{{"-test.run=x|Add", "-test.v"}, kVerbose, "", 0},
        Case{{"-test.count=0"}, kPass, kNoTests, 0},
        // With no pass over the tests the pattern is never compiled.
        Case{{"-test.count=0", "-test.run=("}, kPass, kNoTests, 0},
        Case{{"-test.run=("},
             "",
             "testing: invalid regexp for element 0 of -test.run (\"(\"): error parsing regexp: "
             "missing closing ): `(`\n",
             1},
        Case{{"-test.run=Test/a**"},
             "",
             "testing: invalid regexp for element 1 of -test.run (\"a**\"): error parsing regexp: "
             "invalid nested repetition operator: `**`\n",
             1},
        // The bench pattern is compiled only after the tests have run.
        Case{{"-test.v", "-test.bench=x|Add/("},
             std::string(kVerbosePass),
             "testing: invalid regexp for alternation 1 of element 1 of -test.bench (\"(\"): "
             "error parsing regexp: missing closing ): `(`\n",
             1}));

// Characters outside ASCII reach the runner as the UTF-8 a user typed, on
// every system: the micro sign and the Greek mu both spell microseconds, the
// rewriting of blanks sees a no-break space and a line separator, and the
// quoted form shows a letter outside Latin-1 as itself.
INSTANTIATE_TEST_SUITE_P(
    NonAscii, CommandLine,
    testing::Values(
        Case{{"-test.benchtime=1\u00b5s"}, kPass, "", 0},
        Case{{"-test.benchtime=1\u03bcs"}, kPass, "", 0},
        Case{{"-test.fuzztime=2\u00b5s", "-test.fuzzminimizetime=3\u03bcs"}, kPass, "", 0},
        Case{{"-test.benchtime=1\u00b5"},
             "",
             "invalid value \"1\u00b5\" for flag -test.benchtime: invalid duration\n" + kHelp,
             2},
        Case{{"-test.run=Test\u00a0Add("},
             "",
             "testing: invalid regexp for element 0 of -test.run (\"Test_Add(\"): error parsing "
             "regexp: missing closing ): `Test_Add(`\n",
             1},
        Case{{"-test.run=Test\u2028Add("},
             "",
             "testing: invalid regexp for element 0 of -test.run (\"Test_Add(\"): error parsing "
             "regexp: missing closing ): `Test_Add(`\n",
             1},
        Case{{"-test.run=\u0416Add("},
             "",
             "testing: invalid regexp for element 0 of -test.run (\"\u0416Add(\"): error parsing "
             "regexp: missing closing ): `\u0416Add(`\n",
             1},
        Case{{"-test.run=\u0416|Add", "-test.v"}, kVerbose, "", 0},
        Case{{"-test.count=\u0416"},
             "",
             "invalid value \"\u0416\" for flag -test.count: parse error\n" + kHelp,
             2}));

// The time limit covers the tests alone: a benchmark whose final call alone
// lasts three times the limit runs to its end, and the run passes.
TEST(TimeLimit, LeavesTheBenchmarksToRunPastIt) {
  Outcome o = RunProgram(CH11_TEST_EXE, {"-test.timeout=200ms", "-test.bench=StringAdd",
                                         "-test.benchtime=600ms", "-test.cpu=1"});
  EXPECT_TRUE(
      std::regex_match(MaskVarying(o.out),
                       std::regex("os: " CH11_TARGET_OS "\narch: amd64\npkg: vestrim/ch11\ncpu: C\n"
                                  "BenchmarkStringAdd *\t *[0-9]+\tT ns/op\nPASS\n")))
      << o.out;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);
}

TEST(Failfast, StopsStartingTestsAfterTheFirstFailure) {
  const auto fail_lines = [](const std::string& out) {
    size_t n = 0;
    for (size_t at = out.find("--- FAIL"); at != std::string::npos;
         at = out.find("--- FAIL", at + 1)) {
      ++n;
    }
    return n;
  };
  Outcome all = RunProgram(FIXTURE_ADD_RETURNS_ZERO, {"-test.count=3", "-test.cpu=1,2"});
  EXPECT_EQ(fail_lines(all.out), 6u);
  EXPECT_EQ(all.status, 1);
  Outcome fast =
      RunProgram(FIXTURE_ADD_RETURNS_ZERO, {"-test.count=3", "-test.cpu=1,2", "-test.failfast"});
  EXPECT_EQ(fail_lines(fast.out), 1u);
  EXPECT_TRUE(fast.out.ends_with("FAIL\n"));
  EXPECT_EQ(fast.status, 1);
}

// The run's files are created afresh where -test.outputdir puts them; the test
// log's path is used as given.
TEST(RunFiles, AreCreatedInTheOutputDirectory) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(testing::TempDir()) / "run_files_out";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path log = dir / "log" / "actions.log";
  fs::create_directories(log.parent_path());
  {
    std::ofstream stale(dir / "mem.out");
    stale << "stale bytes";
  }
  Outcome o =
      RunProgram(CH11_TEST_EXE, {"-test.outputdir=" + dir.string(), "-test.memprofile=mem.out",
                                 "-test.blockprofile=" + (dir / "block.out").string(),
                                 "-test.mutexprofile=mutex.out", "-test.mutexprofilefraction=-1",
                                 "-test.testlogfile=" + log.string()});
  EXPECT_EQ(o.out, "PASS\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);
  EXPECT_TRUE(fs::exists(log));
  EXPECT_TRUE(fs::exists(dir / "block.out"));
  EXPECT_FALSE(fs::exists(dir / "mutex.out"));  // a negative fraction writes no profile
  ASSERT_TRUE(fs::exists(dir / "mem.out"));
  std::ifstream mem(dir / "mem.out");
  std::string first;
  std::getline(mem, first);
  EXPECT_NE(first, "stale bytes");
}

TEST(RunFiles, NamesOutsideAsciiAreCreatedExactly) {
  namespace fs = std::filesystem;
  const std::string dir = (fs::path(testing::TempDir()) / "run_files_\u00e9\u0416").string();
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string trace = "trace-\u00b5-\u0416-\u4e2d.json";
  const std::string log = dir + "/log-\u03bc-\u2028.txt";
  Outcome o = RunProgram(CH11_TEST_EXE, {"-test.outputdir=" + dir, "-test.trace=" + trace,
                                         "-test.testlogfile=" + log});
  EXPECT_EQ(o.out, "PASS\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);
  std::vector<std::string> made;
  for (const auto& entry : fs::directory_iterator(dir))
    made.push_back(entry.path().filename().string());
  std::sort(made.begin(), made.end());
  EXPECT_EQ(made, (std::vector<std::string>{"log-\u03bc-\u2028.txt", trace}));
}

}  // namespace
}  // namespace e2e
