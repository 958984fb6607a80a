#include "runner/run/test_phase.h"

#include <chrono>
#include <optional>
#include <thread>

#include "runner/base/clock.h"
#include "runner/base/sync.h"
#include "runner/crash/run_end.h"
#include "runner/crash/running_routine.h"
#include "runner/files/trace.h"
#include "runner/platform/fault/thread_registry.h"
#include "runner/report/report.h"

namespace runner {
namespace {

// How long a crash report waits for a test's messages while another thread of
// the test holds them.
constexpr std::chrono::milliseconds kMessagesPatience{1000};

// Follows the messages of a test whose thread ended before the routine
// returned, decorated as they are (with the place in the runner that noticed).
constexpr char kThreadEndedText[] =
    "the test's thread ended without the test returning (it exited or was cancelled)";

// What standard output shows for a test that aborts: its result line, FAIL,
// with the time it ran so far, and the messages it reported.
class TestFailure final : public crash::FailureSource {
 public:
  TestFailure(std::string_view name, int64_t start_ns, const CollectedMessages& messages)
      : name_(name), start_ns_(start_ns), messages_(messages) {}

  std::string FailureLines() const override {
    return TestResultLine("FAIL", name_, MonotonicNanos() - start_ns_) +
           messages_.Copy(kMessagesPatience).value_or("");
  }

 private:
  const std::string_view name_;
  const int64_t start_ns_;
  const CollectedMessages& messages_;
};

}  // namespace

bool RunOneTest(const TestEntry& test, TestContext& context) {
  TestHandle t(test.name, context);
  profiles::TraceSlice slice(test.name, "test");
  if (context.verbose()) context.PrintOwnLine(test.name, RunLine(test.name));
  const auto print_result = [&](int64_t elapsed) {
    const bool failed = t.failed();
    if (context.verbose()) {
      context.PrintOwnLine(test.name, TestResultLine(failed ? "FAIL" : "PASS", test.name, elapsed));
    } else if (failed) {
      context.PrintOwnLine(test.name,
                           TestResultLine("FAIL", test.name, elapsed) + t.TakeCollectedOutput());
    }
  };
  // Out here, not on the test's thread: that thread can end without the
  // routine returning (it exits, or is cancelled), and on some systems without
  // undoing anything it made. Then the record of the running routine must be
  // withdrawn here, and what it points to must still be there.
  const int64_t start = MonotonicNanos();
  const TestFailure failure(test.name, start, t.messages());
  std::optional<crash::RunningRoutine> running;
  bool returned = false;
  // The result line is formed and written by the test's own thread, as soon as
  // the routine returns.
  std::thread thread([&] {
    // The main thread learns when this thread is gone, however it ends.
    crash::WatchTestThread();
    // Registered, the thread has a stack for the handlers (an overflow is still
    // reported) and shows in the traces of a time-out, under the test's name.
    platform::ThreadRegistration registration(test.name);
    // Should the routine abort, its result line and messages still go out.
    running.emplace(test.name, failure);
    test.routine(t);
    running.reset();
    returned = true;
    print_result(MonotonicNanos() - start);
  });
  crash::AwaitTestThread();
  JoinThread(thread);
  if (!returned) {
    running.reset();
    t.Failf("%s", kThreadEndedText);
    print_result(MonotonicNanos() - start);
  }
  return !t.failed();
}

TestPhaseResult RunTests(std::span<const TestEntry> tests, const TestPhaseSettings& settings,
                         TestContext& context) {
  TestPhaseResult result;
  if (settings.count == 0) return result;
  for (int64_t procs : settings.processor_counts) {
    if (settings.set_processor_count) settings.set_processor_count(procs);
    // A bad pattern matters only to a run that starts a pass.
    if (settings.selection.complaint) {
      result.complaint = settings.selection.complaint;
      return result;
    }
    for (uint64_t rep = 0; rep < settings.count; ++rep) {
      if (rep > 0 && !result.ran_any) break;
      for (const TestEntry& test : tests) {
        if (!settings.selection.selection.Selects(test.name)) continue;
        if (settings.failfast && result.failed) return result;
        result.ran_any = true;
        if (!RunOneTest(test, context)) result.failed = true;
      }
    }
  }
  return result;
}

}  // namespace runner
