// What the tests of one run share: the report stream, the mode, which test
// printed last (for the continuation line), and the run's failed mark.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "runner/report/output.h"

namespace runner {

class TestContext {
 public:
  TestContext(Output& out, bool verbose) : out_(out), verbose_(verbose) {}

  bool verbose() const { return verbose_; }
  void MarkRunFailed() { run_failed_.store(true, std::memory_order_release); }
  bool run_failed() const { return run_failed_.load(std::memory_order_acquire); }

  // Writes a test-related block for `test`; in verbose mode a block that follows
  // another test's line is led by a continuation line naming `test`.
  void Print(std::string_view test, std::string_view text);
  // Like Print, but never leads with a continuation line (the run and result lines).
  void PrintOwnLine(std::string_view test, std::string_view text);

 private:
  Output& out_;
  const bool verbose_;
  std::atomic<bool> run_failed_{false};
  std::mutex mutex_;
  std::string last_test_;
};

}  // namespace runner
