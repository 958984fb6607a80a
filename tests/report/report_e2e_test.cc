// The report as a user reads it: test lines in both modes, the benchmark header
// and result lines, the summary line and the status, over the real executable
// and the broken-package fixture.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "tests/support/package_facts.h"

namespace e2e {
namespace {

using harness::MaskVarying;
using harness::Outcome;
using harness::RunProgram;

// The system the executable under test was built for.
#ifndef CH11_TARGET_OS
#define CH11_TARGET_OS "linux"
#endif

// Expected only in output that has passed through MaskVarying, so the cpu line holds its masked
// form C, just as durations read D.DDs and figures T and M elsewhere. The architecture and package
// are literals: the expectation fits an amd64 build of this package.
const std::string kHeader = "os: " CH11_TARGET_OS "\narch: amd64\npkg: vestrim/ch11\ncpu: C\n";

// One processor adds nothing to a benchmark's name, while 8 processors give "-8".
std::string Suffix(int processors) {
  return processors == 1 ? "" : "-" + std::to_string(processors);
}

TEST(TestLines, VerboseModePrintsMessagesAsTheyComeThenTheResultLine) {
  Outcome o = RunProgram(FIXTURE_ADD_RETURNS_ZERO, {"-test.v"});
  EXPECT_EQ(MaskVarying(o.out),
            "=== RUN   TestAdd\n" + ZeroAddMessages() + "--- FAIL: TestAdd (D.DDs)\nFAIL\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 1);
}

TEST(TestLines, AFailedTestSkipsTheBenchmarksAndTheirHeader) {
  struct Row {
    std::string mode;
    std::string out;
  };
  // The two modes differ in the order of the same text: normal mode puts the messages under the
  // result line, verbose mode prints them before it. Neither row has kHeader, although both runs
  // select every benchmark.
  const std::vector<Row> rows = {
      {"-test.v=false", "--- FAIL: TestAdd (D.DDs)\n" + ZeroAddMessages() + "FAIL\n"},
      {"-test.v", "=== RUN   TestAdd\n" + ZeroAddMessages() + "--- FAIL: TestAdd (D.DDs)\nFAIL\n"},
  };
  for (const Row& row : rows) {
    Outcome o = RunProgram(FIXTURE_ADD_RETURNS_ZERO, {row.mode, "-test.bench=."});
    EXPECT_EQ(MaskVarying(o.out), row.out) << row.mode;
    EXPECT_EQ(o.err, "") << row.mode;
    EXPECT_EQ(o.status, 1) << row.mode;
  }
}

TEST(BenchmarkLines, CountZeroCallsEachSelectedRoutineOnceAndPrintsNoResult) {
  Outcome normal = RunProgram(CH11_TEST_EXE, {"-test.count=0", "-test.bench=."});
  EXPECT_EQ(MaskVarying(normal.out), kHeader + "PASS\n");
  EXPECT_EQ(normal.err, "");  // a benchmark selection silences the no-tests warning
  EXPECT_EQ(normal.status, 0);

  // The pattern leaves out BenchmarkAdd. TestAdd does not run at a count of zero, so even verbose
  // mode has no === RUN line; the bare benchmark names are the only trace of the calls.
  Outcome verbose = RunProgram(CH11_TEST_EXE, {"-test.count=0", "-test.bench=String", "-test.v"});
  EXPECT_EQ(MaskVarying(verbose.out), kHeader +
                                          "BenchmarkStringSprintf\nBenchmarkStringAdd\n"
                                          "BenchmarkStringBuilder\nPASS\n");
  EXPECT_EQ(verbose.status, 0);
}

TEST(BenchmarkLines, NormalModeWithMemoryColumns) {
  const int procs = StartupProcessors();
  const std::string s = Suffix(procs);
  // 22 is the length of BenchmarkStringSprintf, the longest selected name. The suffix counts twice
  // and one blank follows: "-8" gives 22 + 2 * 2 + 1 = 27, and an empty suffix gives 23.
  const int width = 22 + 2 * static_cast<int>(s.size()) + 1;
  const auto line = [&](const std::string& name) {
    std::string column = name + s;
    // The width exceeds every name with its suffix, so resize pads and never cuts.
    column.resize(width, ' ');
    return column + "\t       1\tT ns/op\tM B/op\tM allocs/op\n";
  };
  Outcome o = RunProgram(CH11_TEST_EXE, {"-test.bench=.", "-test.benchtime=1x", "-test.benchmem"});
  EXPECT_EQ(MaskVarying(o.out), kHeader + line("BenchmarkAdd") + line("BenchmarkStringSprintf") +
                                    line("BenchmarkStringAdd") + line("BenchmarkStringBuilder") +
                                    "PASS\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);
}

// Processor passes are the outer loop and repetitions the inner; the column is
// fixed once from the longest selected name and the largest count.
TEST(BenchmarkLines, VerboseModeOverProcessorPassesAndRepetitions) {
  Outcome o = RunProgram(CH11_TEST_EXE, {"-test.v", "-test.bench=Add$", "-test.cpu=1,2",
                                         "-test.count=2", "-test.benchtime=3x"});
  const std::string run = "=== RUN   TestAdd\n--- PASS: TestAdd (D.DDs)\n";
  // Longest name BenchmarkStringAdd (18) with "-2": 18 + 2 + 2 + 1 = 23.
  const auto line = [](std::string name) {
    name.resize(23, ' ');
    return name + "\t       3\tT ns/op\n";
  };
  // Two processor settings times two repetitions make four runs of TestAdd, all before the header.
  // Each benchmark's name is announced once without a suffix, then come its two lines for one
  // processor and its two for "-2".
  EXPECT_EQ(MaskVarying(o.out),
            run + run + run + run + kHeader + "BenchmarkAdd\n" + line("BenchmarkAdd") +
                line("BenchmarkAdd") + line("BenchmarkAdd-2") + line("BenchmarkAdd-2") +
                "BenchmarkStringAdd\n" + line("BenchmarkStringAdd") + line("BenchmarkStringAdd") +
                line("BenchmarkStringAdd-2") + line("BenchmarkStringAdd-2") + "PASS\n");
  EXPECT_EQ(o.status, 0);
}

// One seed, one order, on every build: the generator is fully specified.
TEST(BenchmarkLines, ShuffleReordersBenchmarksBySeed) {
  struct Row {
    std::string seed;
    std::string names;
  };
  const std::vector<Row> rows = {
      {"1", "BenchmarkStringSprintf\nBenchmarkStringAdd\nBenchmarkStringBuilder\nBenchmarkAdd\n"},
      {"2", "BenchmarkStringAdd\nBenchmarkStringSprintf\nBenchmarkStringBuilder\nBenchmarkAdd\n"},
  };
  for (const Row& row : rows) {
    // A count of zero with -test.v reduces the output to the names in the order they were called,
    // with no figures to mask. The seed is echoed ahead of the header.
    Outcome o = RunProgram(
        CH11_TEST_EXE, {"-test.shuffle=" + row.seed, "-test.bench=.", "-test.count=0", "-test.v"});
    EXPECT_EQ(MaskVarying(o.out),
              "-test.shuffle " + row.seed + "\n" + kHeader + row.names + "PASS\n");
    EXPECT_EQ(o.status, 0);
  }
}

TEST(BenchmarkLines, NameColumnOnOneProcessor) {
  struct Row {
    std::string pattern;
    int width;
  };
  // With one processor there is no suffix, so the width is the longest selected name plus one: 22
  // + 1 for all four, 12 + 1 for BenchmarkAdd alone.
  for (const Row& row : std::vector<Row>{{".", 23}, {"BenchmarkAdd$", 13}}) {
    Outcome o = RunProgram(CH11_TEST_EXE,
                           {"-test.cpu=1", "-test.bench=" + row.pattern, "-test.benchtime=1x"});
    std::string column = "BenchmarkAdd";
    column.resize(row.width, ' ');
    // The newline in front and the tab behind pin both ends of the column, so padding that is one
    // blank too long or too short is not found.
    EXPECT_NE(o.out.find("\n" + column + "\t       1\t"), std::string::npos) << o.out;
    EXPECT_EQ(o.status, 0);
  }
}

}  // namespace
}  // namespace e2e
