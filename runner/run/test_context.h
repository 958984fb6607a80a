// What the tests of one run share: the report stream, the mode, and which test
// printed last (for the continuation line). The run's verdict is not kept here:
// the phases draw it from the handles once each routine has returned
// (test_phase.h, bench_phase.h).
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "runner/report/output.h"

namespace runner {

class TestContext {
 public:
  TestContext(Output& out, bool verbose) : out_(out), verbose_(verbose) {}

  bool verbose() const { return verbose_; }

  // Writes a test-related block for `test`; in verbose mode a block that follows
  // another test's line is led by a continuation line naming `test`.
  void Print(std::string_view test, std::string_view text);
  // Like Print, but never leads with a continuation line (the run and result lines).
  void PrintOwnLine(std::string_view test, std::string_view text);

 private:
  Output& out_;
  const bool verbose_;
  std::mutex mutex_;
  std::string last_test_;
};

}  // namespace runner
