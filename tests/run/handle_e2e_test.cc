// The test handle end to end: the handle fixture's tests, one selection at a
// time, in normal and verbose mode. Each case compares the whole report and
// the status, so the order of lines, the indentation of children and of
// their messages, and which lines a mode shows are all checked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "tests/support/report_case.h"

namespace {

using harness::LineOf;
using harness::MaskVarying;
using harness::Outcome;
using harness::RunProgram;

// Runs the fixture program once for each row of a table and compares what it prints with a report
// written out in full. The binary in kFixture prints the line numbers of its messages, while At
// looks up the same numbers in HANDLE_SOURCE, so the two must belong to the same state of the
// fixture: a binary older than its source fails on the numbers alone. The two long reports on
// TestChildren are constants defined before the table, and they are built before main, so At
// already reads the source then.
const std::string kFixture = HANDLE_FIXTURE;

// "    handle_tests.cc:LINE: " for the line of the fixture that holds `text`.
std::string At(const char* text) {
  // The search is made in source code, not in the printed message. That is why callers pass a
  // format such as "got %d, want %d" where the report says "got 1, want 2", and write
  // deep\\nsecond to find a backslash and an n. The text has to point to the one intended line, so
  // some callers add a quote or part of the call to it. Looking the number up lets lines move in
  // the fixture without edits here. The four leading spaces suit a top-level test's message;
  // expected texts for nested blocks put more spaces in front.
  return "    handle_tests.cc:" + std::to_string(LineOf(HANDLE_SOURCE, text)) + ": ";
}

using Case = harness::ReportCase;

// Empty because a test needs nothing beyond its row, which TestWithParam hands over through
// GetParam. No state passes from one row to the next here, so a single row can be run alone.
class HandleReports : public testing::TestWithParam<Case> {};

// The three checks are expectations, not assertions, so a wrong report still lets the status and
// the error stream be checked in the same run.
TEST_P(HandleReports, ReportAndStatus) {
  const Case& c = GetParam();
  // The row's arguments are the whole selection: a row without -test.v gets normal mode, and one
  // without -test.parallel leaves the number of slots to the program.
  const Outcome o = RunProgram(kFixture, c.args);
  // Only the actual output is masked, so expected texts must already be in masked form, with
  // (D.DDs) where a duration stands. The comparison covers the whole text: an extra line, a
  // changed order or one space too many fails the row. The error stream is added to the failure
  // message because it may tell why a report is cut short.
  EXPECT_EQ(MaskVarying(o.out), c.out) << o.err;
  // In the table the status goes with the report's last line: 0 after PASS and 1 after FAIL. A
  // skipped test alone still gives PASS and 0.
  EXPECT_EQ(o.status, c.status) << o.err;
  // Must be empty for failing runs too, which pins the rule that failure messages are part of the
  // report on standard output.
  EXPECT_EQ(o.err, "");
}

// In verbose mode messages come out as they happen, so they keep the plain four spaces whatever
// the depth, and only the result lines at the end are nested, four spaces a level. A message
// belongs to the test named last above it. After two_words has run, the parent's own message
// therefore needs a "=== CONT  TestChildren" line first. A second child named passes becomes
// passes#01. The failure of outer/inner marks outer and TestChildren as failed, while the skipped
// child fails nobody. Further lines of a message are indented by eight.
const std::string kChildrenVerbose =
    "=== RUN   TestChildren\n"
    "=== RUN   TestChildren/passes\n" +
    At("child note\"") + "child note\n" + "=== RUN   TestChildren/two_words\n" +
    At("t.Failf(\"bad\")") + "bad\n" + "=== CONT  TestChildren\n" + At("the second child passed") +
    "the second child passed: false\n"
    "=== RUN   TestChildren/passes#01\n"
    "=== RUN   TestChildren/#00\n"
    "=== RUN   TestChildren/outer\n"
    "=== RUN   TestChildren/outer/inner\n" +
    At("deep\\nsecond") + "deep\n        second line\n" + "=== RUN   TestChildren/skipped\n" +
    At("Skipf(\"why\")") + "why\n" +
    "--- FAIL: TestChildren (D.DDs)\n"
    "    --- PASS: TestChildren/passes (D.DDs)\n"
    "    --- FAIL: TestChildren/two_words (D.DDs)\n"
    "    --- PASS: TestChildren/passes#01 (D.DDs)\n"
    "    --- PASS: TestChildren/#00 (D.DDs)\n"
    "    --- FAIL: TestChildren/outer (D.DDs)\n"
    "        --- FAIL: TestChildren/outer/inner (D.DDs)\n"
    "    --- SKIP: TestChildren/skipped (D.DDs)\n"
    "FAIL\n";

// Normal mode: only failed tests, each child's block after its parent's
// messages of the moment, indented by its depth.
const std::string kChildrenNormal =
    "--- FAIL: TestChildren (D.DDs)\n"
    "    --- FAIL: TestChildren/two_words (D.DDs)\n    " +
    At("t.Failf(\"bad\")") + "bad\n" + At("the second child passed") +
    "the second child passed: false\n"
    "    --- FAIL: TestChildren/outer (D.DDs)\n"
    "        --- FAIL: TestChildren/outer/inner (D.DDs)\n        " +
    At("deep\\nsecond") + "deep\n                second line\n" + "FAIL\n";

// Each row holds a name, the arguments, the full report and the status. No name generator is
// passed, so gtest numbers the rows, from Table/HandleReports.ReportAndStatus/0, and a row put in
// the middle shifts the numbers after it. Patterns are anchored because ^TestLogs without the $
// would also select TestLogsThenFails. Tests run in the fixture's order, not the pattern's: the
// first fail-fast row names TestTopParallelA first, yet TestLogsThenFails runs and ends the run
// before it. Rows that spell out how paused tests go on use one slot, which keeps their order
// fixed.
INSTANTIATE_TEST_SUITE_P(
    Table, HandleReports,
    testing::Values(
        Case{"LogsShowInVerboseModeOnly",
             {"-test.run=^TestLogs$", "-test.v"},
             "=== RUN   TestLogs\n" + At("first note") + "first note\n" + At("a note of %d lines") +
                 "a note of 2 lines\n        the second\n" + "--- PASS: TestLogs (D.DDs)\nPASS\n",
             0},
        Case{"LogsOfAPassingTestAreDropped", {"-test.run=^TestLogs$"}, "PASS\n", 0},
        Case{"LogsOfAFailingTestFollowItsResult",
             {"-test.run=^TestLogsThenFails$"},
             "--- FAIL: TestLogsThenFails (D.DDs)\n" + At("seen only because") +
                 "seen only because the test fails\n" + At("got %d, want %d") +
                 "got 1, want 2\nFAIL\n",
             1},
        Case{"AStopEndsTheRoutineAndRunsItsCleanups",
             {"-test.run=^TestStops$"},
             "--- FAIL: TestStops (D.DDs)\n" + At("stopped here") + "stopped here\n" +
                 At("cleanup runs after") + "cleanup runs after the stop\nFAIL\n",
             1},
        Case{"AStopOffTheTestsThreadIsRefused",
             {"-test.run=^TestStopOffItsThread$"},
             "--- FAIL: TestStopOffItsThread (D.DDs)\n" + At("from another thread") +
                 "from another thread\n        FailAndStop was called on a thread other than "
                 "the test's own, where it cannot end the routine: the test fails and its routine "
                 "goes on\n" +
                 At("the routine went on") + "the routine went on\nFAIL\n",
             1},
        Case{"ASkipShowsInVerboseModeAndPasses",
             {"-test.run=^TestSkips$", "-test.v"},
             "=== RUN   TestSkips\n" + At("not on %s") +
                 "not on this machine\n--- SKIP: TestSkips (D.DDs)\nPASS\n",
             0},
        Case{"ASkipInNormalModeShowsNothing", {"-test.run=^TestSkips$"}, "PASS\n", 0},
        Case{"ASkipAfterAFailureStaysFailed",
             {"-test.run=^TestSkipAfterFailure$", "-test.v"},
             "=== RUN   TestSkipAfterFailure\n" + At("failed first") +
                 "failed first\n--- FAIL: TestSkipAfterFailure (D.DDs)\nFAIL\n",
             1},
        Case{"ChildrenInVerboseMode", {"-test.run=^TestChildren$", "-test.v"}, kChildrenVerbose, 1},
        Case{"ChildrenInNormalMode", {"-test.run=^TestChildren$"}, kChildrenNormal, 1},
        // Each level selects at its depth; a child left out counts as passed.
        Case{"ALevelOfThePatternSelectsChildren",
             {"-test.run=^TestChildren$/outer/inner", "-test.v"},
             "=== RUN   TestChildren\n" + At("the second child passed") +
                 "the second child passed: true\n"
                 "=== RUN   TestChildren/outer\n"
                 "=== RUN   TestChildren/outer/inner\n" +
                 At("deep\\nsecond") + "deep\n        second line\n" +
                 "--- FAIL: TestChildren (D.DDs)\n"
                 "    --- FAIL: TestChildren/outer (D.DDs)\n"
                 "        --- FAIL: TestChildren/outer/inner (D.DDs)\n"
                 "FAIL\n",
             1},
        Case{"ABlankInAPatternSelectsTheNameWithAnUnderscore",
             {"-test.run=^TestChildren$/two words", "-test.v"},
             "=== RUN   TestChildren\n"
             "=== RUN   TestChildren/two_words\n" +
                 At("t.Failf(\"bad\")") + "bad\n" + "=== CONT  TestChildren\n" +
                 At("the second child passed") +
                 "the second child passed: false\n"
                 "--- FAIL: TestChildren (D.DDs)\n"
                 "    --- FAIL: TestChildren/two_words (D.DDs)\n"
                 "FAIL\n",
             1},
        // With one slot, paused children go on one at a time, in the order
        // they paused, once their parent's routine has returned.
        Case{"ParallelChildrenGoOnAfterTheirParent",
             {"-test.run=^TestParallelChildren$", "-test.v", "-test.parallel=1"},
             "=== RUN   TestParallelChildren\n"
             "=== RUN   TestParallelChildren/a\n"
             "=== PAUSE TestParallelChildren/a\n"
             "=== RUN   TestParallelChildren/b\n"
             "=== PAUSE TestParallelChildren/b\n"
             "=== RUN   TestParallelChildren/c\n"
             "=== PAUSE TestParallelChildren/c\n"
             "=== CONT  TestParallelChildren\n" +
                 At("the parent returns first") + "the parent returns first\n" +
                 "=== CONT  TestParallelChildren/a\n" + At("%s goes on") + "a goes on\n" +
                 "=== CONT  TestParallelChildren/b\n" + At("%s goes on") + "b goes on\n" +
                 "=== CONT  TestParallelChildren/c\n" + At("%s goes on") + "c goes on\n" +
                 "--- PASS: TestParallelChildren (D.DDs)\n"
                 "    --- PASS: TestParallelChildren/a (D.DDs)\n"
                 "    --- PASS: TestParallelChildren/b (D.DDs)\n"
                 "    --- PASS: TestParallelChildren/c (D.DDs)\n"
                 "PASS\n",
             0},
        // Two children that each wait for the other pass only side by side.
        Case{"ParallelChildrenRunSideBySide",
             {"-test.run=^TestParallelMeet$", "-test.parallel=2"},
             "PASS\n",
             0},
        Case{"ParallelTopLevelTestsGoOnAfterTheSerialOnes",
             {"-test.run=^TestTopParallel|^TestSerial$", "-test.v", "-test.parallel=1"},
             "=== RUN   TestTopParallelA\n"
             "=== PAUSE TestTopParallelA\n"
             "=== RUN   TestTopParallelB\n"
             "=== PAUSE TestTopParallelB\n"
             "=== RUN   TestSerial\n" +
                 At("t.Logf(\"serial\")") + "serial\n" + "--- PASS: TestSerial (D.DDs)\n" +
                 "=== CONT  TestTopParallelA\n" + At("A goes on") + "A goes on\n" +
                 "--- PASS: TestTopParallelA (D.DDs)\n" + "=== CONT  TestTopParallelB\n" +
                 At("B goes on") + "B goes on\n" + "--- PASS: TestTopParallelB (D.DDs)\n" +
                 "PASS\n",
             0},
        // Cleanups run last first, after the children, before the directory goes.
        Case{"CleanupsRunLastFirstBeforeTheTemporaryDirectoryGoes",
             {"-test.run=^TestCleanupsAndTempDir$", "-test.v"},
             "=== RUN   TestCleanupsAndTempDir\n"
             "=== RUN   TestCleanupsAndTempDir/child\n" +
                 At("the child's cleanup") + "the child's cleanup\n" +
                 "=== CONT  TestCleanupsAndTempDir\n" + At("routine ends") + "routine ends\n" +
                 At("first cleanup") + "first cleanup\n" + At("second cleanup") +
                 "second cleanup: the directory is there\n" +
                 "--- PASS: TestCleanupsAndTempDir (D.DDs)\n"
                 "    --- PASS: TestCleanupsAndTempDir/child (D.DDs)\n"
                 "PASS\n",
             0},
        Case{"ChecksShowBothValuesAtTheCallersLine",
             {"-test.run=^TestChecks$"},
             "--- FAIL: TestChecks (D.DDs)\n" + At("ExpectEqual(1 + 1, 3)") + "got 2, want 3\n" +
                 At("ExpectNotEqual(") + "got \"same\", want anything else\n" + At("ExpectNear(") +
                 "got 0.5, want 0.25 within 0.125 (off by 0.25)\n" + At("std::out_of_range>") +
                 "threw std::invalid_argument (\"no\"), want std::out_of_range\n" +
                 At("ExpectThrows([] {})") + "threw nothing, want an exception\n" +
                 At("CheckPositive(t, -4)") + "-4 is not positive\nFAIL\n",
             1},
        Case{"WhatTheRunAsksIsReadable",
             {"-test.run=^TestRunsAsked$", "-test.v", "-test.short", "-test.timeout=1m"},
             "=== RUN   TestRunsAsked\n" + At("short: %v") +
                 "short: true, deadline: true\n--- PASS: TestRunsAsked (D.DDs)\nPASS\n",
             0},
        Case{"NoShortModeNoDeadlineByDefault",
             {"-test.run=^TestRunsAsked$", "-test.v"},
             "=== RUN   TestRunsAsked\n" + At("short: %v") +
                 "short: false, deadline: false\n--- PASS: TestRunsAsked (D.DDs)\nPASS\n",
             0},
        // After the first failure no test starts, and a paused one does not go
        // on: it ends as skipped.
        Case{"FailFastStopsSerialAndPausedTests",
             {"-test.run=^TestTopParallelA$|^TestLogsThenFails$|^TestSkips$", "-test.failfast",
              "-test.v"},
             "=== RUN   TestLogsThenFails\n" + At("seen only because") +
                 "seen only because the test fails\n" + At("got %d, want %d") +
                 "got 1, want 2\n--- FAIL: TestLogsThenFails (D.DDs)\nFAIL\n",
             1},
        Case{"FailFastEndsAPausedTestAsSkipped",
             {"-test.run=^TestTopParallelA$|^TestChecks$", "-test.failfast", "-test.v"},
             "=== RUN   TestTopParallelA\n"
             "=== PAUSE TestTopParallelA\n"
             "=== RUN   TestChecks\n" +
                 At("ExpectEqual(1 + 1, 3)") + "got 2, want 3\n" + At("ExpectNotEqual(") +
                 "got \"same\", want anything else\n" + At("ExpectNear(") +
                 "got 0.5, want 0.25 within 0.125 (off by 0.25)\n" + At("std::out_of_range>") +
                 "threw std::invalid_argument (\"no\"), want std::out_of_range\n" +
                 At("ExpectThrows([] {})") + "threw nothing, want an exception\n" +
                 At("CheckPositive(t, -4)") + "-4 is not positive\n" +
                 "--- FAIL: TestChecks (D.DDs)\n--- SKIP: TestTopParallelA (D.DDs)\nFAIL\n",
             1}));

}  // namespace
