// What the tests of one run share: the report stream and the mode, which test
// printed last (for the continuation line), the selection that children are
// matched against, the slots of parallel tests, and whether a test failed
// (for -test.failfast). The verdict of a pass is drawn from its tests'
// states (test_phase.h).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "runner/cli/pattern.h"
#include "runner/report/output.h"

namespace runner {

struct TestRunSettings {
  bool verbose = false;
  bool short_mode = false;
  bool failfast = false;
  // At most this many parallel tests run at once.
  int64_t parallel = 1;
  // When the run's time limit passes (MonotonicNanos), or 0.
  int64_t deadline_ns = 0;
  // Children are matched against it by their full names; null selects all.
  const Selection* selection = nullptr;
};

class TestContext {
 public:
  TestContext(Output& out, const TestRunSettings& settings)
      : out_(out), settings_(settings), free_slots_(settings.parallel) {}

  bool verbose() const { return settings_.verbose; }
  const TestRunSettings& settings() const { return settings_; }
  bool Selects(std::string_view full_name) const {
    return settings_.selection == nullptr || settings_.selection->Selects(full_name);
  }

  // Writes a test-related block for `test`; in verbose mode a block that follows
  // another test's line is led by a continuation line naming `test`.
  void Print(std::string_view test, std::string_view text);
  // Like Print, but never leads with a continuation line (the run and result lines).
  void PrintOwnLine(std::string_view test, std::string_view text);

  // A test failed somewhere in the run.
  void NoteFailure() { any_failed_.store(true, std::memory_order_release); }
  bool AnyFailed() const { return any_failed_.load(std::memory_order_acquire); }
  // -test.failfast, and a test failed: no further test starts.
  bool StopStarting() const { return settings_.failfast && AnyFailed(); }

  // The slots of -test.parallel, for parallel tests while their routines run.
  // A test takes its place in line as it pauses; once released (its parent's
  // routine returned) it gets a slot when one is free and no released test
  // that paused before it still waits. So tests go on in the order they
  // paused, and with one slot a run of parallel tests reads the same every time.
  uint64_t TakePlaceInLine();
  void ReleasePlaces(const std::vector<uint64_t>& places);
  void AcquireSlot(uint64_t place);
  void ReleaseSlot();

 private:
  Output& out_;
  const TestRunSettings settings_;
  std::mutex mutex_;
  std::string last_test_;
  std::atomic<bool> any_failed_{false};
  std::mutex slots_mutex_;
  std::condition_variable slot_freed_;
  int64_t free_slots_;
  uint64_t next_place_ = 0;
  std::set<uint64_t> released_waiting_;
};

}  // namespace runner
