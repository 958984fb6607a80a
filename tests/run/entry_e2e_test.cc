// The real executable and fixture executables, run as a user runs them; standard
// output, standard error and the exit status are compared whole.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "tests/support/package_facts.h"

namespace e2e {
namespace {

using harness::MaskVarying;
using harness::Outcome;
using harness::RunProgram;

// The output is compared unmasked, which works because a passing run in normal mode prints no
// durations.
TEST(Entry, DefaultRunPasses) {
  Outcome o = RunProgram(CH11_TEST_EXE, {});
  EXPECT_EQ(o.out, "PASS\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);
}

TEST(Entry, WrongAddReportsEveryWrongRowInTableOrder) {
  Outcome o = RunProgram(FIXTURE_ADD_RETURNS_ZERO, {});
  // A line of 0 means the failure report was not found in the source, so the test stops here
  // instead of comparing against messages built without it.
  ASSERT_NE(FailureReportLine(), 0) << "no failure report in " << CH11_ADD_TEST_SOURCE;
  EXPECT_EQ(MaskVarying(o.out), "--- FAIL: TestAdd (D.DDs)\n" + ZeroAddMessages() + "FAIL\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 1);
}

// A mistake of the entry is said before anything runs, whatever the command
// line asks; without one the same routines run.
struct EntryMistake {
  // Also the suffix of the generated test's name, so it must be unique in the table and hold no
  // spaces or punctuation.
  const char* label;
  // The value given to ENTRY_MISTAKE; an empty string adds no variable to the launch.
  const char* mistake;
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EntryMistake.
void PrintTo(const EntryMistake& c, std::ostream* os) { *os << c.label; }

class EntryMistakes : public testing::TestWithParam<EntryMistake> {};

TEST_P(EntryMistakes, ComplaintBeforeAnythingRuns) {
  const EntryMistake& c = GetParam();
  harness::Launch launch;
  if (*c.mistake != '\0') launch.environment.push_back(std::string("ENTRY_MISTAKE=") + c.mistake);
  Outcome o = RunProgram(ENTRY_MISTAKES, c.args, launch);
  EXPECT_EQ(MaskVarying(o.out), c.out);
  EXPECT_EQ(o.err, c.err);
  EXPECT_EQ(o.status, c.status);
}

// Shared by the plain run and the listing: the repeat is refused with the same text and status 2
// even under -test.list, and no listing appears. Entries are counted from 1.
const char kRepeated[] =
    "testing: the entry's tests, entry 2 (\"TestSame\"): the name is already that of entry 1 of "
    "the tests: each name stands once, or selections, listings and reports could not tell them "
    "apart\n";

// "Sound" is the control: with no mistake set, the same executable runs its selected tests and
// ends with status 0.
INSTANTIATE_TEST_SUITE_P(
    Table, EntryMistakes,
    testing::Values(
        EntryMistake{"Sound", "", {"-test.run=Passes"}, "PASS\n", "", 0},
        EntryMistake{"RepeatedName", "repeated", {}, "", kRepeated, 2},
        EntryMistake{"RepeatedNameWhenListing", "repeated", {"-test.list=."}, "", kRepeated, 2},
        EntryMistake{"NoInitialize",
                     "no_initialize",
                     {"-test.run=Nothing"},
                     "",
                     "testing: runner::Run::Execute was called before runner::Initialize, so the "
                     "command line was not read: call runner::Initialize(argc, argv) first in the "
                     "entry\n",
                     2}),
    [](const testing::TestParamInfo<EntryMistake>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace e2e
