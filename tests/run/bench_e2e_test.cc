// The benchmark handle end to end: the benchmark fixture's routines, one
// selection at a time. Each case compares the whole report, with times and
// throughput masked, and the status: child names and their selection by
// level, the name column as child names grow it, the throughput column, the
// routine's own figures, parallel loops at each processor count and memory
// columns on request.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "tests/support/report_case.h"

namespace {

using harness::LineOf;
using harness::Outcome;
using harness::RunProgram;

const std::string kFixture = BENCH_FIXTURE;

// The time per iteration and the throughput, which vary, where their columns
// have the form they should; the processor's name. Nothing else.
std::string Mask(const std::string& text) {
  static const std::regex time(R"(\t +\d+(\.\d+)? ns/op)");
  static const std::regex throughput(R"(\t +\d+\.\d\d MB/s)");
  static const std::regex processor("^cpu: .*$", std::regex::multiline);
  std::string masked = std::regex_replace(text, time, "\tT ns/op");
  masked = std::regex_replace(masked, throughput, "\tR MB/s");
  return std::regex_replace(masked, processor, "cpu: C");
}

#ifndef CH11_TARGET_OS
#define CH11_TARGET_OS "linux"
#endif

// The header of the system the fixture was built for.
const std::string kHeader = "os: " CH11_TARGET_OS "\narch: amd64\npkg: vestrim/bench\ncpu: C\n";

using Case = harness::ReportCase;

class BenchReports : public testing::TestWithParam<Case> {};

TEST_P(BenchReports, ReportAndStatus) {
  const Case& c = GetParam();
  const Outcome o = RunProgram(kFixture, c.args);
  EXPECT_EQ(Mask(o.out), c.out) << o.err;
  EXPECT_EQ(o.status, c.status) << o.err;
  EXPECT_EQ(o.err, "");
}

std::string FailureAt(const char* text, const char* message) {
  return "    bench_fixture.cc:" + std::to_string(LineOf(BENCH_SOURCE, text)) + ": " + message +
         "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Table, BenchReports,
    testing::Values(
        // Children measured per processor count, the parent without a line;
        // the column (22 wide for the registered names) grows with each
        // longer child name and stays grown.
        Case{"every call, two processor counts",
             {"-test.bench=Family|Figures|Parallel|Allocs", "-test.benchtime=10x", "-test.cpu=1,2"},
             kHeader +
                 "BenchmarkFamily/small     \t      10\tT ns/op\tR MB/s\n"
                 "BenchmarkFamily/two_words     \t      10\tT ns/op\n"
                 "BenchmarkFamily/small#01      \t      10\tT ns/op\n"
                 "BenchmarkFamily/outer/inner     \t      10\tT ns/op\n"
                 "BenchmarkFamily/small-2         \t      10\tT ns/op\tR MB/s\n"
                 "BenchmarkFamily/two_words-2     \t      10\tT ns/op\n"
                 "BenchmarkFamily/small#01-2      \t      10\tT ns/op\n"
                 "BenchmarkFamily/outer/inner-2   \t      10\tT ns/op\n"
                 "BenchmarkFigures                \t      10\tT ns/op"
                 "\t         0.2500 hits/op\t      1500 items/s\n"
                 "BenchmarkFigures-2              \t      10\tT ns/op"
                 "\t         0.2500 hits/op\t      1500 items/s\n"
                 "BenchmarkParallel               \t      10\tT ns/op\t         1.000 threads\n"
                 "BenchmarkParallel-2             \t      10\tT ns/op\t         2.000 threads\n"
                 "BenchmarkAllocs                 \t      10\tT ns/op"
                 "\t      64 B/op\t       1 allocs/op\n"
                 "BenchmarkAllocs-2               \t      10\tT ns/op"
                 "\t      64 B/op\t       1 allocs/op\n"
                 "PASS\n",
             0},
        Case{"a second level selects children; memory columns follow throughput",
             {"-test.bench=Family/small", "-test.benchtime=1x", "-test.cpu=1", "-test.benchmem"},
             kHeader +
                 "BenchmarkFamily/small \t       1\tT ns/op\tR MB/s"
                 "\t       0 B/op\t       0 allocs/op\n"
                 "BenchmarkFamily/small#01 \t       1\tT ns/op\t       0 B/op\t       0 allocs/op\n"
                 "PASS\n",
             0},
        Case{"verbose: each level's name on a line of its own, once",
             {"-test.v", "-test.bench=Family/outer", "-test.benchtime=1x", "-test.cpu=1"},
             kHeader + "BenchmarkFamily\n"
                       "BenchmarkFamily/outer\n"
                       "BenchmarkFamily/outer/inner\n"
                       "BenchmarkFamily/outer/inner \t       1\tT ns/op\n"
                       "PASS\n",
             0},
        Case{"a failing child fails its parent and the run; its siblings go on",
             {"-test.bench=ChildFails", "-test.benchtime=1x", "-test.cpu=1"},
             kHeader + "BenchmarkChildFails/good \t       1\tT ns/op\n" +
                 "--- FAIL: BenchmarkChildFails/bad\n" +
                 FailureAt("bad child at N", "bad child at N=1") +
                 "BenchmarkChildFails/after \t       1\tT ns/op\n"
                 "--- FAIL: BenchmarkChildFails\n"
                 "FAIL\n",
             1},
        Case{"no repetition: children called once, no result line",
             {"-test.bench=Family", "-test.count=0"},
             kHeader + "PASS\n",
             0}));

}  // namespace
