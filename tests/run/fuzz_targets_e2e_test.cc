// Fuzz targets end to end: the fuzz fixture's targets run as tests over their
// seeds and stored inputs, listed, and -test.fuzz in a build without the
// fuzzing engine. Each case compares the whole report, standard error and the
// status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

using harness::LineOf;
using harness::MaskVarying;
using harness::Outcome;
using harness::RunProgram;

const std::string kFixture = FUZZ_FIXTURE;

// "    fuzz_targets.cc:LINE: " for the line of the fixture that holds `text`,
// indented for a child at `depth`.
std::string At(const char* text, int depth = 0) {
  return std::string(4 * (depth + 1), ' ') +
         "fuzz_targets.cc:" + std::to_string(LineOf(FUZZ_SOURCE, text)) + ": ";
}

struct Case {
  const char* label;
  std::vector<std::string> args;
  std::string out;  // masked
  std::string err;
  int status;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

class FuzzTargetReports : public testing::TestWithParam<Case> {};

TEST_P(FuzzTargetReports, ReportAndStatus) {
  const Case& c = GetParam();
  const Outcome o = RunProgram(kFixture, c.args);
  EXPECT_EQ(MaskVarying(o.out), c.out) << o.err;
  EXPECT_EQ(o.err, c.err);
  EXPECT_EQ(o.status, c.status) << o.err;
}

const std::string kCacheDir = "-test.fuzzcachedir=unused";

INSTANTIATE_TEST_SUITE_P(
    Table, FuzzTargetReports,
    testing::Values(
        // Seeds first, then the stored inputs in byte order of their names
        // (upper case before lower).
        Case{"SeedsAndStoredInputsAreChildrenVerbose",
             {"-test.run=FuzzBytes", "-test.v"},
             "=== RUN   FuzzBytes\n"
             "=== RUN   FuzzBytes/seed#0\n"
             "=== RUN   FuzzBytes/seed#1\n"
             "=== RUN   FuzzBytes/Zebra\n"
             "=== RUN   FuzzBytes/a-good\n"
             "=== RUN   FuzzBytes/b-bad\n" +
                 At("is bad") + "input \"bad input\" is bad\n" +
                 "--- FAIL: FuzzBytes (D.DDs)\n"
                 "    --- PASS: FuzzBytes/seed#0 (D.DDs)\n"
                 "    --- PASS: FuzzBytes/seed#1 (D.DDs)\n"
                 "    --- PASS: FuzzBytes/Zebra (D.DDs)\n"
                 "    --- PASS: FuzzBytes/a-good (D.DDs)\n"
                 "    --- FAIL: FuzzBytes/b-bad (D.DDs)\n"
                 "FAIL\n",
             "",
             1},
        // The failure names the input's child; the plain test runs first.
        Case{"AFailingStoredInputFailsItsChild",
             {"-test.run=Plain|FuzzBytes"},
             "--- FAIL: FuzzBytes (D.DDs)\n"
             "    --- FAIL: FuzzBytes/b-bad (D.DDs)\n" +
                 At("is bad", 1) + "input \"bad input\" is bad\n" + "FAIL\n",
             "",
             1},
        Case{"ALevelSelectsOneInput",
             {"-test.run=FuzzBytes/seed#1", "-test.v"},
             "=== RUN   FuzzBytes\n"
             "=== RUN   FuzzBytes/seed#1\n"
             "--- PASS: FuzzBytes (D.DDs)\n"
             "    --- PASS: FuzzBytes/seed#1 (D.DDs)\n"
             "PASS\n",
             "",
             0},
        // A seed written from values reads back as them; a stored input too
        // short for them reads its missing bytes as zeros.
        Case{"TypedValues",
             {"-test.run=FuzzTyped", "-test.v"},
             "=== RUN   FuzzTyped\n"
             "=== RUN   FuzzTyped/seed#0\n" +
                 At("a=%d") + "a=-2 b=true d=1.5 s=\"ab\" rest=\"tail\"\n" +
                 "=== RUN   FuzzTyped/short\n" + At("a=%d") +
                 "a=7 b=false d=0 s=\"\" rest=\"\"\n"
                 "--- PASS: FuzzTyped (D.DDs)\n"
                 "    --- PASS: FuzzTyped/seed#0 (D.DDs)\n"
                 "    --- PASS: FuzzTyped/short (D.DDs)\n"
                 "PASS\n",
             "",
             0},
        // A target that misuses its handle fails, and no input runs.
        Case{"AMisusedHandleFailsTheTarget",
             {"-test.run=Misused|NoCheck"},
             "--- FAIL: FuzzMisused (D.DDs)\n" + At("// the check") +
                 "seed#0 holds (int32) but the check takes (int64): a seed's values have the "
                 "check's types, in its order\n" +
                 At("// the check") +
                 "AddSeed was called after Fuzz: a target adds its seeds before its check\n" +
                 At("// again") + "Fuzz was called again: a target states exactly one check\n" +
                 "--- FAIL: FuzzNoCheck (D.DDs)\n"
                 "    fuzz_handle.cc:" +
                 std::to_string(LineOf(FUZZ_HANDLE_SOURCE, "did not call Fuzz") - 1) +
                 ": FuzzNoCheck did not call Fuzz: a target states the check each input must "
                 "pass with f.Fuzz(check)\n"
                 "FAIL\n",
             "",
             1},
        Case{"ListingNamesTargetsAfterTests",
             {"-test.list=."},
             "TestPlain\nFuzzBytes\nFuzzTyped\nFuzzMisused\nFuzzNoCheck\n",
             "",
             0},
        Case{"FuzzingMoreThanOneTargetIsRefused",
             {"-test.fuzz=Fuzz[BT]", kCacheDir},
             "",
             "testing: will not fuzz, -test.fuzz matches more than one fuzz target: FuzzBytes, "
             "FuzzTyped\n",
             1},
        Case{"FuzzingWithoutTheEngineIsRefused",
             {"-test.fuzz=^FuzzTyped$", kCacheDir},
             "",
             "testing: cannot fuzz FuzzTyped: this executable was built without a fuzzing "
             "engine; build it with the fuzzing preset (cmake --preset libfuzzer, see the "
             "README's section on fuzzing)\n",
             2},
        Case{"AFuzzPatternThatDoesNotCompile",
             {"-test.fuzz=(", kCacheDir},
             "",
             "testing: invalid regexp in -test.fuzz (\"(\"): error parsing regexp: missing "
             "closing ): `(`\n",
             1},
        // Matching no target, the option changes nothing: the tests run.
        Case{"FuzzingNothingRunsTheTests",
             {"-test.fuzz=Nothing", kCacheDir, "-test.run=Plain", "-test.v"},
             "=== RUN   TestPlain\n" + At("plain test ran") +
                 "plain test ran\n--- PASS: TestPlain (D.DDs)\nPASS\n",
             "",
             0},
        Case{"AWorkerWithNoTargetRunsNothing",
             {"-test.fuzz=Nothing", kCacheDir, "-test.fuzzworker"},
             "",
             "",
             0}));

}  // namespace
