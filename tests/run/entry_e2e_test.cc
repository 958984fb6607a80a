// The real executable and fixture executables, run as a user runs them; standard
// output, standard error and the exit status are compared whole.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/harness.h"
#include "tests/support/package_facts.h"

namespace e2e {
namespace {

using harness::MaskVarying;
using harness::Outcome;
using harness::RunProgram;

TEST(Entry, DefaultRunPasses) {
  Outcome o = RunProgram(CH11_TEST_EXE, {});
  EXPECT_EQ(o.out, "PASS\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);
}

TEST(Entry, WrongAddReportsEveryWrongRowInTableOrder) {
  Outcome o = RunProgram(FIXTURE_ADD_RETURNS_ZERO, {});
  ASSERT_NE(FailureReportLine(), 0) << "no failure report in " << CH11_ADD_TEST_SOURCE;
  EXPECT_EQ(MaskVarying(o.out), "--- FAIL: TestAdd (D.DDs)\n" + ZeroAddMessages() + "FAIL\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 1);
}

}  // namespace
}  // namespace e2e
