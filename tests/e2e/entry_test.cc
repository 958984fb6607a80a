// The real executable and fixture executables, run as a user runs them; standard
// output, standard error and the exit status are compared whole.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/e2e/process.h"

namespace e2e {
namespace {

// The line of the failure report in the package's test source, found rather than
// written down so that editing the file above it cannot break these cases.
int ReportLine() {
  std::ifstream source(CH11_ADD_TEST_SOURCE);
  std::string line;
  for (int n = 1; std::getline(source, line); ++n) {
    if (line.find("t.Failf(") != std::string::npos) return n;
  }
  ADD_FAILURE() << "no failure report in " << CH11_ADD_TEST_SOURCE;
  return 0;
}

TEST(Entry, DefaultRunPasses) {
  Outcome o = RunProgram(CH11_TEST_EXE, {});
  EXPECT_EQ(o.out, "PASS\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);
}

TEST(Entry, WrongAddReportsEveryWrongRowInTableOrder) {
  Outcome o = RunProgram(FIXTURE_ADD_RETURNS_ZERO, {});
  std::string at = "    add_test.cc:" + std::to_string(ReportLine()) + ": ";
  EXPECT_EQ(MaskDurations(o.out), "--- FAIL: TestAdd (D.DDs)\n" +
                                      at + "expect: 2, actual: 0\n" +
                                      at + "expect: 24, actual: 0\n" +
                                      at + "expect: -1, actual: 0\n"
                                      "FAIL\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 1);
}

}  // namespace
}  // namespace e2e
