// A package whose tests use every call of the test handle, each in the way
// that shows what the report makes of it. The suite (handle_e2e_test.cc)
// runs them one selection at a time and compares the whole report.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <source_location>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runner/deadline.h"
#include "runner/handles.h"

namespace handle {

void TestLogs(runner::TestHandle& t) {
  t.Logf("first note");
  t.Logf("a note of %d lines\nthe second", 2);
}

void TestLogsThenFails(runner::TestHandle& t) {
  t.Logf("seen only because the test fails");
  t.Failf("got %d, want %d", 1, 2);
}

void TestStops(runner::TestHandle& t) {
  t.AddCleanup([&t] { t.Logf("cleanup runs after the stop"); });
  t.FailAndStopf("stopped here");
  t.Failf("never reached");
}

void TestStopOffItsThread(runner::TestHandle& t) {
  std::thread other([&t] { t.FailAndStopf("from another thread"); });
  other.join();
  t.Logf("the routine went on");
}

void TestSkips(runner::TestHandle& t) {
  t.Skipf("not on %s", "this machine");
  t.Failf("never reached");
}

void TestSkipAfterFailure(runner::TestHandle& t) {
  t.Failf("failed first");
  t.Skip();
}

void TestChildren(runner::TestHandle& t) {
  t.RunChild("passes", [](runner::TestHandle& t) { t.Logf("child note"); });
  const bool passed = t.RunChild("two words", [](runner::TestHandle& t) { t.Failf("bad"); });
  t.Logf("the second child passed: %v", passed);
  t.RunChild("passes", [](runner::TestHandle&) {});
  t.RunChild("", [](runner::TestHandle&) {});
  t.RunChild("outer", [](runner::TestHandle& t) {
    t.RunChild("inner", [](runner::TestHandle& t) { t.Failf("deep\nsecond line"); });
  });
  t.RunChild("skipped", [](runner::TestHandle& t) { t.Skipf("why"); });
}

// Children in parallel, the order of their lines fixed by -test.parallel=1:
// they go on in the order they paused, once their parent has returned.
void TestParallelChildren(runner::TestHandle& t) {
  for (const char* name : {"a", "b", "c"}) {
    t.RunChild(name, [name](runner::TestHandle& t) {
      t.RunInParallel();
      t.Logf("%s goes on", name);
    });
  }
  t.Logf("the parent returns first");
}

// Two parallel children that each wait for the other: they pass only when
// they run at the same time.
void TestParallelMeet(runner::TestHandle& t) {
  struct Meeting {
    std::mutex mutex;
    std::condition_variable cv;
    int arrived = 0;
  };
  auto meeting = std::make_shared<Meeting>();
  for (const char* name : {"left", "right"}) {
    t.RunChild(name, [meeting](runner::TestHandle& t) {
      t.RunInParallel();
      std::unique_lock lock(meeting->mutex);
      ++meeting->arrived;
      meeting->cv.notify_all();
      if (!meeting->cv.wait_for(lock, std::chrono::seconds(20),
                                [&] { return meeting->arrived == 2; })) {
        t.Failf("the other child never came");
      }
    });
  }
}

void TestTopParallelA(runner::TestHandle& t) {
  t.RunInParallel();
  t.Logf("A goes on");
}

void TestTopParallelB(runner::TestHandle& t) {
  t.RunInParallel();
  t.Logf("B goes on");
}

void TestSerial(runner::TestHandle& t) { t.Logf("serial"); }

void TestCleanupsAndTempDir(runner::TestHandle& t) {
  const std::string dir(t.TempDir());
  const std::string other(t.TempDir());
  if (dir == other) t.Failf("two calls gave one directory");
  std::ofstream(dir + "/file") << "x";
  t.AddCleanup([&t, dir] {
    t.Logf("second cleanup: the directory is %s",
           std::filesystem::exists(dir + "/file") ? "there" : "gone");
  });
  t.AddCleanup([&t] { t.Logf("first cleanup"); });
  t.RunChild("child",
             [](runner::TestHandle& t) { t.AddCleanup([&t] { t.Logf("the child's cleanup"); }); });
  static std::string kept;
  kept = dir;
  t.Logf("routine ends");
}

// A helper that reports its caller's line.
void CheckPositive(runner::TestHandle& t, int v,
                   std::source_location where = std::source_location::current()) {
  if (v <= 0) t.Failf({"%d is not positive", where}, v);
}

void TestChecks(runner::TestHandle& t) {
  t.ExpectEqual(1 + 1, 3);
  t.ExpectEqual(std::string("abc"), "abc");
  t.ExpectEqual(2u, 2);
  t.ExpectNotEqual(std::string("same"), "same");
  t.ExpectNear(0.5, 0.25, 0.125);
  t.ExpectThrows<std::out_of_range>([] { throw std::invalid_argument("no"); });
  t.ExpectThrows([] {});
  t.ExpectThrows<std::invalid_argument>([] { throw std::invalid_argument("fine"); });
  CheckPositive(t, -4);
}

void TestFormats(runner::TestHandle& t) {
  t.Logf("%q and %v", std::string("a \"quoted\"\ttext"), std::chrono::milliseconds(1500));
}

void TestRunsAsked(runner::TestHandle& t) {
  t.Logf("short: %v, deadline: %v", t.short_mode(), runner::Deadline(t).has_value());
}

}  // namespace handle
