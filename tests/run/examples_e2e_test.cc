// Examples end to end: the examples fixture, one selection at a time. Each
// case compares the whole report and the status, so where examples stand in
// a run, what a mismatch shows, and that a report line never lands in a
// capture (nor an example's output in the report) are all checked.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

using harness::LineOf;
using harness::MaskVarying;
using harness::Outcome;
using harness::RunProgram;

const std::string kFixture = EXAMPLES_FIXTURE;

// TestFails's message, as the report decorates it.
std::string FailsOnPurpose() {
  return "    examples.cc:" +
         std::to_string(LineOf(EXAMPLES_SOURCE, "t.Failf(\"fails on purpose\")")) +
         ": fails on purpose\n";
}

struct Case {
  const char* label;
  std::vector<std::string> args;
  std::string out;  // masked
  int status;
  // What the first line of standard error must match; empty: nothing there.
  std::string first_error = "";
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

class ExampleReports : public testing::TestWithParam<Case> {};

TEST_P(ExampleReports, ReportAndStatus) {
  const Case& c = GetParam();
  const Outcome o = RunProgram(kFixture, c.args);
  EXPECT_EQ(MaskVarying(o.out), c.out) << o.err;
  EXPECT_EQ(o.status, c.status) << o.err;
  if (c.first_error.empty()) {
    EXPECT_EQ(o.err, "");
  } else {
    const std::string first = o.err.substr(0, o.err.find('\n'));
    EXPECT_TRUE(std::regex_match(first, std::regex(c.first_error))) << o.err;
  }
}

const std::string kPassing =
    "-test.run=TestPasses|ExampleExact|ExampleUnordered$|ExampleMixedStreams|ExampleSilent|"
    "ExampleUnchecked";

std::string RunAndResult(const std::string& name, const char* status = "PASS") {
  return "=== RUN   " + name + "\n--- " + status + ": " + name + " (D.DDs)\n";
}

const std::string kMismatch =
    "--- FAIL: ExampleMismatch (D.DDs)\n"
    "    got:\n"
    "        one\n"
    "        two\n"
    "    want:\n"
    "        one\n"
    "        three\n";

INSTANTIATE_TEST_SUITE_P(
    Table, ExampleReports,
    testing::Values(
        // After the pass's tests, in list order; the unchecked one is left out.
        Case{"PassingInVerboseMode",
             {"-test.v", kPassing},
             RunAndResult("TestPasses") + RunAndResult("ExampleExact") +
                 RunAndResult("ExampleUnordered") + RunAndResult("ExampleMixedStreams") +
                 RunAndResult("ExampleSilent") + "PASS\n",
             0},
        Case{"PassingInNormalMode", {kPassing}, "PASS\n", 0},
        Case{"MismatchInNormalMode", {"-test.run=ExampleMismatch"}, kMismatch + "FAIL\n", 1},
        Case{"MismatchInVerboseMode",
             {"-test.v", "-test.run=ExampleMismatch"},
             "=== RUN   ExampleMismatch\n" + kMismatch + "FAIL\n",
             1},
        // The output as it came, against the expected lines as registered.
        Case{"UnorderedMismatchCountsRepeatedLines",
             {"-test.run=ExampleUnorderedMismatch"},
             "--- FAIL: ExampleUnorderedMismatch (D.DDs)\n    got:\n        b\n        a\n        "
             "c\n"
             "        c\n    want:\n        a\n        b\n        c\nFAIL\n",
             1},
        Case{"AnUncheckedExampleIsNotRun",
             {"-test.run=ExampleUnchecked"},
             "PASS\n",
             0,
             "testing: warning: no tests to run"},
        Case{"AnExampleThatRanIsATestThatRan", {"-test.run=ExampleSilent"}, "PASS\n", 0},
        Case{"EachRepetitionRunsTheExamples",
             {"-test.v", "-test.count=2", "-test.run=ExampleSilent"},
             RunAndResult("ExampleSilent") + RunAndResult("ExampleSilent") + "PASS\n",
             0},
        Case{"AFailedTestLeavesTheExamplesToRun",
             {"-test.run=TestFails|ExampleExact", "-test.v"},
             "=== RUN   TestFails\n" + FailsOnPurpose() + "--- FAIL: TestFails (D.DDs)\n" +
                 RunAndResult("ExampleExact") + "FAIL\n",
             1},
        Case{"FailfastStopsBeforeTheExamples",
             {"-test.run=TestFails|ExampleExact", "-test.v", "-test.failfast"},
             "=== RUN   TestFails\n" + FailsOnPurpose() + "--- FAIL: TestFails (D.DDs)\nFAIL\n",
             1},
        Case{"AMismatchStopsLaterExamplesUnderFailfast",
             {"-test.run=ExampleMismatch$|ExampleSilent", "-test.failfast"},
             kMismatch + "FAIL\n",
             1},
        // A crash and the time-out report on standard output while the output
        // is captured; what the example printed does not show.
        Case{"AThrowIsACrash",
             {"-test.v", "-test.run=ExampleThrows"},
             RunAndResult("ExampleThrows", "FAIL"),
             2,
             "panic: uncaught exception of type std::runtime_error: example gave up"},
        Case{"TheTimeOutCoversExamples",
             {"-test.v", "-test.timeout=500ms", "-test.run=ExampleHangs"},
             "=== RUN   ExampleHangs\n",
             2,
             "panic: test timed out after 500ms"},
        Case{"ListingPutsExamplesLast",
             {"-test.list=Passes|Unordered|Unchecked"},
             "TestPasses\nExampleUnordered\nExampleUnorderedMismatch\nExampleUnchecked\n",
             0}));

}  // namespace
