// Faults end to end: a routine that fails in each way it can, a report whose
// standard output is taken away, files that cannot be made, and a routine's
// child process that could reach the run's files. Each case checks the exact
// status, what the user saw, and what the test log holds, which tells whether
// the run reached its end.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/harness.h"

namespace {

namespace fs = std::filesystem;
using harness::Launch;
using harness::MaskVarying;
using harness::Outcome;
using harness::ReadFile;
using harness::RunProgram;
using harness::TempDir;

const std::string kExe = CH11_TEST_EXE;
const std::string kFixture = FAULTS_FIXTURE;

constexpr char kLogComplete[] = "test-action log v1\nend\n";
// A run that exits early never finishes its files: the log lacks its end line.
// (A crash report or the time-out finishes them.)
constexpr char kLogUnfinished[] = "test-action log v1\n";

#ifndef CH11_TARGET_OS
#define CH11_TARGET_OS "linux"
#endif
const std::string kBenchHeader = "os: " CH11_TARGET_OS "\narch: amd64\npkg: vestrim/ch11\ncpu: C\n";

// A routine of the package under test that goes wrong.
struct RoutineFault {
  const char* label;
  const char* fault;  // what the fixture's add does
  std::vector<std::string> args;
  std::string out;          // masked
  std::string first_error;  // a pattern for standard error's first line; "" for no output
  int status;
  const char* log;
};

void PrintTo(const RoutineFault& c, std::ostream* os) { *os << c.label; }

class RoutineFaults : public testing::TestWithParam<RoutineFault> {};

TEST_P(RoutineFaults, StatusReportAndLog) {
  const RoutineFault& c = GetParam();
  if (std::string_view(c.fault).starts_with("quick-exit") &&
      std::string_view(CH11_TARGET_OS) == "windows") {
    GTEST_SKIP() << "the Windows build does not stand in front of quick_exit";
  }
  TempDir dir;
  std::vector<std::string> args = c.args;
  args.push_back("-test.testlogfile=" + (dir / "log"));
  Launch launch;
  launch.environment = {std::string("CH11_FIXTURE_FAULT=") + c.fault};
  Outcome o = RunProgram(kFixture, args, launch);

  EXPECT_EQ(MaskVarying(o.out), c.out);
  EXPECT_EQ(o.status, c.status) << o.err;
  if (c.first_error.empty()) {
    EXPECT_EQ(o.err, "");
  } else {
    const std::string first = o.err.substr(0, o.err.find('\n'));
    EXPECT_TRUE(std::regex_match(first, std::regex(c.first_error))) << o.err;
  }
  EXPECT_EQ(ReadFile(dir / "log"), c.log);
}

const std::string kVerboseStart = "=== RUN   TestAdd\n";
const std::string kTestAborted = kVerboseStart + "--- FAIL: TestAdd (D.DDs)\n";

INSTANTIATE_TEST_SUITE_P(
    Table, RoutineFaults,
    testing::Values(
        RoutineFault{"Throws",
                     "throw",
                     {"-test.v"},
                     kTestAborted,
                     "panic: uncaught exception of type std::out_of_range: add: operands out of "
                     "range",
                     2,
                     kLogComplete},
        RoutineFault{
            "Segfaults",
            "segfault",
            {"-test.v"},
            kTestAborted,
            R"(panic: runtime error: signal SIGSEGV: segmentation violation \(fault address 0x0\))",
            2,
            kLogComplete},
        // The time-out and a crash both finish the files after their report.
        RoutineFault{"HangsPastTheTimeOut",
                     "hang",
                     {"-test.v", "-test.timeout=500ms"},
                     kVerboseStart,
                     "panic: test timed out after 500ms",
                     2,
                     kLogComplete},
        // Without the guard an early exit(0) ends the process as the package asked:
        // no summary line, status 0. The guard is what turns it into a failure.
        RoutineFault{
            "ExitsZeroUnguarded", "exit0", {"-test.v"}, kVerboseStart, "", 0, kLogUnfinished},
        RoutineFault{"ExitsZeroGuarded",
                     "exit0",
                     {"-test.v", "-test.paniconexit0"},
                     kVerboseStart,
                     "panic: unexpected call to exit\\(0\\) during a test",
                     2,
                     kLogUnfinished},
        // quick_exit skips the exit handlers, not the guard (Linux only).
        RoutineFault{"QuickExitsZeroUnguarded",
                     "quick-exit0",
                     {"-test.v"},
                     kVerboseStart,
                     "",
                     0,
                     kLogUnfinished},
        RoutineFault{"QuickExitsZeroGuarded",
                     "quick-exit0",
                     {"-test.v", "-test.paniconexit0"},
                     kVerboseStart,
                     "panic: unexpected call to exit\\(0\\) during a test",
                     2,
                     kLogUnfinished},
        RoutineFault{"BenchmarkThrows",
                     "bench-throw",
                     {"-test.bench=Add", "-test.benchtime=1x", "-test.cpu=1"},
                     // In normal mode the header waits for the first call to return.
                     "--- FAIL: BenchmarkAdd\n",
                     "panic: uncaught exception of type std::out_of_range: add: operands out of "
                     "range",
                     2,
                     kLogComplete}),
    [](const testing::TestParamInfo<RoutineFault>& info) { return info.param.label; });

// A benchmark that reports a failure: its message names the fixture's
// statement.
TEST(RoutineFaults, BenchmarkFailureLinesThenFail) {
  TempDir dir;
  Outcome o = RunProgram(kFixture, {"-test.bench=.", "-test.benchtime=1x", "-test.cpu=1",
                                    "-test.testlogfile=" + (dir / "log")});
  const std::string line = std::to_string(harness::LineOf(FAULTS_MAIN_SOURCE, "b.Failf("));
  // The name column is as wide as the longest name, BenchmarkFails, and one.
  EXPECT_EQ(MaskVarying(o.out), kBenchHeader + "BenchmarkAdd   \t       1\tT ns/op\n" +
                                    "--- FAIL: BenchmarkFails\n    faults_main.cc:" + line +
                                    ": wanted 3 calls, made 4\nFAIL\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(ReadFile(dir / "log"), kLogComplete);
}

// Standard output taken away. The run goes on to its end, so the files are
// complete, then says on standard error what was lost and ends with status 2,
// whatever its verdict: a report nobody saw is not a success.
struct LostReport {
  const char* label;
  Launch::Output output;
  std::string fault;  // for the fixture's add; empty runs the real executable
  std::vector<std::string> args;
  const char* reason;
};

void PrintTo(const LostReport& c, std::ostream* os) { *os << c.label; }

class LostReports : public testing::TestWithParam<LostReport> {};

TEST_P(LostReports, SaidOnStandardErrorWithStatusTwo) {
  const LostReport& c = GetParam();
  TempDir dir;
  std::vector<std::string> args = c.args;
  args.push_back("-test.testlogfile=" + (dir / "log"));
  Launch launch;
  launch.output = c.output;
  if (!c.fault.empty()) launch.environment = {"CH11_FIXTURE_FAULT=" + c.fault};
  Outcome o = RunProgram(c.fault.empty() ? kExe : kFixture, args, launch);

  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, std::string("testing: can't write standard output: ") + c.reason + "\n");
  // With standard output closed at start, the log must not have taken its
  // place and swallowed the report.
  EXPECT_EQ(ReadFile(dir / "log"), kLogComplete);
}

constexpr auto kClosed = Launch::Output::kClosed;
constexpr auto kFull = Launch::Output::kFullDevice;
constexpr auto kBroken = Launch::Output::kBrokenPipe;
const char kBadDescriptor[] = "Bad file descriptor";
const char kNoSpace[] = "No space left on device";
const char kBrokenPipe[] = "Broken pipe";

INSTANTIATE_TEST_SUITE_P(
    Table, LostReports,
    testing::Values(
        LostReport{"PassingRunClosed", kClosed, "", {"-test.v"}, kBadDescriptor},
        LostReport{"PassingRunFull", kFull, "", {}, kNoSpace},
        LostReport{"PassingRunBrokenPipe", kBroken, "", {"-test.v"}, kBrokenPipe},
        LostReport{"BenchmarksFull", kFull, "", {"-test.bench=.", "-test.benchtime=1x"}, kNoSpace},
        LostReport{"BenchmarksBrokenPipe",
                   kBroken,
                   "",
                   {"-test.bench=.", "-test.benchtime=1x", "-test.benchmem"},
                   kBrokenPipe},
        // A failing run's status 1 becomes 2 as well: the failure went unseen.
        LostReport{"FailingRunFull", kFull, "wrong", {}, kNoSpace},
        LostReport{"FailingRunClosed", kClosed, "wrong", {"-test.v"}, kBadDescriptor},
        LostReport{"ShuffleLineBrokenPipe", kBroken, "", {"-test.shuffle=1"}, kBrokenPipe}),
    [](const testing::TestParamInfo<LostReport>& info) { return info.param.label; });

// Runs that end before the files are set up, or write nothing to standard
// output, lose nothing there.
TEST(LostReports, ListingAndHelp) {
  Launch full;
  full.output = kFull;
  Outcome listing = RunProgram(kExe, {"-test.list=."}, full);
  EXPECT_EQ(listing.status, 2);
  EXPECT_EQ(listing.err, std::string("testing: can't write standard output: ") + kNoSpace + "\n");

  Launch closed;
  closed.output = kClosed;
  Outcome help = RunProgram(kExe, {"-h"}, closed);
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.err.starts_with("Usage of ")) << help.err;
  EXPECT_EQ(help.err.find("can't write"), std::string::npos);
}

#ifdef CH11_E2E_OUTPUT_LAUNCHER
// A Windows command line may hold an unpaired surrogate, which no UTF-8 can
// spell: the runner sees U+FFFD in its place, as the system's conversion makes
// it, and goes on. Only a Windows parent can pass one.
TEST(WideCommandLine, UnpairedSurrogatesReadAsReplacementCharacters) {
  Launch wide;
  wide.code_units = true;
  Outcome bad = RunProgram(kExe, {"-test.run=A{U+D800}B{U+DC00}("}, wide);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err,
            "testing: invalid regexp for element 0 of -test.run (\"A\uFFFDB\uFFFD(\"): error "
            "parsing regexp: missing closing ): `A\uFFFDB\uFFFD(`\n");
  EXPECT_EQ(bad.status, 1);

  Outcome good = RunProgram(kExe, {"-test.run={U+DBFF}|Add", "-test.v"}, wide);
  EXPECT_TRUE(good.out.starts_with("=== RUN   TestAdd\n")) << good.out;
  EXPECT_EQ(good.status, 0) << good.err;
}
#endif

// The files a run holds open while its tests run are not handed down to a
// process that a test starts: the fixture's add has a child list what it got.
TEST(ChildProcess, InheritsNoneOfTheRunsFiles) {
  TempDir dir;
  Launch launch;
  launch.environment = {"CH11_FIXTURE_FAULT=list-descriptors"};
  Outcome o =
      RunProgram(kFixture,
                 {"-test.testlogfile=" + (dir / "log"), "-test.cpuprofile=" + (dir / "cpu.prof"),
                  "-test.trace=" + (dir / "trace.json")},
                 launch);
  EXPECT_EQ(o.status, 0) << o.err;
  // The listing is there: its standard output is the pipe this test reads.
  EXPECT_TRUE(std::regex_search(o.out, std::regex(" 1 -> pipe:"))) << o.out;
  // The directory's own name, which is unique, in whatever form the system
  // gives the path.
  EXPECT_EQ(o.out.find(fs::path(dir.str()).filename().string()), std::string::npos) << o.out;
  EXPECT_TRUE(o.out.ends_with("PASS\n")) << o.out;
  EXPECT_EQ(ReadFile(dir / "log"), kLogComplete);
}

// A file in a directory the user may not write to. The run is made without
// the capabilities that would let root write there anyway.
struct ReadOnlyCase {
  const char* label;
  std::string option;
  const char* out;
  int status;
};

void PrintTo(const ReadOnlyCase& c, std::ostream* os) { *os << c.label; }

class ReadOnlyDirectory : public testing::TestWithParam<ReadOnlyCase> {};

TEST_P(ReadOnlyDirectory, ComplaintAndStatus) {
  const ReadOnlyCase& c = GetParam();
  TempDir dir;
  const std::string locked = dir / "locked";
  ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
  const std::string path = locked + "/file";
  Launch launch;
  launch.permissions_hold = true;
  Outcome o = RunProgram(kExe, {c.option + "=" + path}, launch);
  EXPECT_EQ(o.out, c.out);
  EXPECT_EQ(o.err, "testing: open " + path + ": Permission denied\n");
  EXPECT_EQ(o.status, c.status);
  EXPECT_FALSE(fs::exists(path));
}

INSTANTIATE_TEST_SUITE_P(Table, ReadOnlyDirectory,
                         testing::Values(
                             // At start-up: the run goes on without the profile or trace.
                             ReadOnlyCase{"CpuProfile", "-test.cpuprofile", "PASS\n", 0},
                             ReadOnlyCase{"Trace", "-test.trace", "PASS\n", 0},
                             // The log is needed from the start: nothing runs.
                             ReadOnlyCase{"TestLog", "-test.testlogfile", "", 2},
                             // The end-of-run profiles: after the summary line, status 2.
                             ReadOnlyCase{"MemProfile", "-test.memprofile", "PASS\n", 2},
                             ReadOnlyCase{"BlockProfile", "-test.blockprofile", "PASS\n", 2},
                             ReadOnlyCase{"MutexProfile", "-test.mutexprofile", "PASS\n", 2}),
                         [](const testing::TestParamInfo<ReadOnlyCase>& info) {
                           return info.param.label;
                         });

}  // namespace
