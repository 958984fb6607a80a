#include "runner/run/measure.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "runner/run/bench_state.h"

namespace runner {
namespace {

TEST(PredictNextN, FollowsTheFiveSteps) {
  constexpr int64_t kSecond = 1'000'000'000;
  struct Case {
    int64_t last_n, last_ns, target_ns, want;
  } cases[] = {
      {1, 100'000'000, kSecond, 12},                        // scale 10, plus a fifth
      {1, 1, kSecond, 100},                                 // at most 100-fold
      {100, 1'000'000, kSecond, 10'000},                    // at most 100-fold again
      {100'000'000, 100'000'000, kSecond, kMaxIterations},  // never above the cap
      {100, 0, 1, 120},                                     // zero time counts as 1 ns
      {100, -5, 1, 120},                                    // and so does a negative one
      {1000, 2 * kSecond, kSecond, 1001},                   // at least one more
      {3, 999'999'999, kSecond, 4},                         // truncating: 3 + 0
      {1'000'000, 1, 3600 * kSecond, 100'000'000},          // no wrap on a long target
      // Multiplying before dividing: 7e9 / 3e8 = 23, plus a fifth; dividing
      // first would give 3 * 7 = 21, plus a fifth, 25.
      {7, 300'000'000, kSecond, 27},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PredictNextN(c.last_n, c.last_ns, c.target_ns), c.want)
        << c.last_n << " in " << c.last_ns << "ns toward " << c.target_ns << "ns";
  }
}

const std::thread::id main_thread = std::this_thread::get_id();

constexpr DurationOrCount kOneSecond{.nanoseconds = 1'000'000'000};

std::vector<int64_t> seen_n;
void RecordN(BenchmarkHandle& b) { seen_n.push_back(b.N); }

std::vector<int64_t> CallsOf(const DurationOrCount& target) {
  seen_n.clear();
  BenchmarkHandle b;
  MeasurementResult r = Measure(RecordN, b, target);
  EXPECT_EQ(r.figures.n, seen_n.back());
  return seen_n;
}

TEST(Measurement, FastRoutineClimbsToTheCapAndStops) {
  EXPECT_EQ(CallsOf(kOneSecond),
            (std::vector<int64_t>{1, 100, 10'000, 1'000'000, 100'000'000, 1'000'000'000}));
}

TEST(Measurement, CountFormMakesOneCallAfterTheFirst) {
  EXPECT_EQ(CallsOf({true, 1, 0}), (std::vector<int64_t>{1}));
  EXPECT_EQ(CallsOf({true, 100, 0}), (std::vector<int64_t>{1, 100}));
  EXPECT_EQ(CallsOf({true, 5'000'000'000, 0}), (std::vector<int64_t>{1, 5'000'000'000}));
}

void FailAtOnce(BenchmarkHandle& b) { runner::internal::StateOf(b).MarkFailed(); }

TEST(Measurement, FailedBenchmarkStopsAfterItsFirstCall) {
  BenchmarkHandle b;
  MeasurementResult r = Measure(FailAtOnce, b, kOneSecond);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.figures.n, 1);
}

// Allocations are made through explicit operator calls, which the compiler may not
// elide, into storage reserved beforehand.
std::vector<void*> blocks = [] {
  std::vector<void*> v;
  v.reserve(64);
  return v;
}();
void Allocate(int count, size_t size) {
  for (int i = 0; i < count; ++i) blocks.push_back(::operator new(size));
}
void FreeAll() {
  for (void* p : blocks) ::operator delete(p);
  blocks.clear();
}

void ThreeThenResetThenTwo(BenchmarkHandle& b) {
  Allocate(3, 100);
  b.ResetTimer();
  Allocate(2, 40);
}

void StopsItsOwnTimer(BenchmarkHandle& b) {
  Allocate(1, 24);
  b.StopTimer();
  b.StopTimer();  // harmless
  Allocate(5, 1000);
}

TEST(BenchmarkTimer, CountsExactlyWhatTheTimedPartsAllocate) {
  struct Case {
    const char* name;
    BenchmarkRoutine routine;
    uint64_t allocations, bytes;
  } cases[] = {
      {"reset discards earlier counts", ThreeThenResetThenTwo, 2, 80},
      {"runner's stop after the routine's does nothing", StopsItsOwnTimer, 1, 24},
  };
  for (const Case& c : cases) {
    BenchmarkHandle b;
    CallOnce(c.routine, b, 1);
    FreeAll();
    EXPECT_EQ(runner::internal::StateOf(b).allocations, c.allocations) << c.name;
    EXPECT_EQ(runner::internal::StateOf(b).allocated_bytes, c.bytes) << c.name;
    EXPECT_FALSE(runner::internal::StateOf(b).timer_running) << c.name;
  }
}

TEST(BenchmarkTimer, ResetDiscardsTimeAndKeepsTheTimerState) {
  BenchmarkHandle b;
  b.StartTimer();
  Allocate(1, 8);
  b.StopTimer();
  FreeAll();
  EXPECT_EQ(runner::internal::StateOf(b).allocations, 1u);
  EXPECT_GT(runner::internal::StateOf(b).elapsed_ns, 0);

  b.ResetTimer();  // stopped: stays stopped
  EXPECT_EQ(runner::internal::StateOf(b).elapsed_ns, 0);
  EXPECT_EQ(runner::internal::StateOf(b).allocations, 0u);
  EXPECT_EQ(runner::internal::StateOf(b).allocated_bytes, 0u);
  EXPECT_FALSE(runner::internal::StateOf(b).timer_running);

  b.StartTimer();
  b.ResetTimer();  // running: keeps running, measuring from now
  EXPECT_TRUE(runner::internal::StateOf(b).timer_running);
  b.StopTimer();
  EXPECT_EQ(runner::internal::StateOf(b).allocations, 0u);
}

// The iterations of RunParallel, counted per thread: together exactly N,
// however N and the thread count compare.
TEST(RunParallel, HandsOutExactlyNIterations) {
  struct Case {
    int64_t n, processors;
  } cases[] = {{1, 1}, {0, 4}, {3, 8}, {1000, 1}, {1000, 3}, {1'000'003, 8}};
  for (const Case& c : cases) {
    BenchmarkHandle b;
    internal::StateOf(b).processors = c.processors;
    b.N = c.n;
    std::atomic<int64_t> total{0};
    std::mutex mutex;
    std::set<std::thread::id> threads;
    b.RunParallel([&](ParallelIterations& it) {
      int64_t mine = 0;
      while (it.Next()) ++mine;
      EXPECT_FALSE(it.Next());  // asked again after the end: still none
      total += mine;
      std::lock_guard lock(mutex);
      threads.insert(std::this_thread::get_id());
    });
    EXPECT_EQ(total.load(), c.n) << c.n << " on " << c.processors;
    EXPECT_EQ(static_cast<int64_t>(threads.size()), c.processors) << c.n << " on " << c.processors;
  }
}

// A body's failure from another thread reaches the handle, and the timer of
// the call covers the threads' work.
TEST(RunParallel, FailureFromAWorkerFailsTheMeasurement) {
  BenchmarkHandle b;
  internal::StateOf(b).processors = 4;
  MeasurementResult r = Measure(
      +[](BenchmarkHandle& b) {
        b.RunParallel([&](ParallelIterations& it) {
          while (it.Next()) {
          }
          if (std::this_thread::get_id() != main_thread) b.Failf("worker failed");
        });
      },
      b, kOneSecond);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.figures.n, 1);
  EXPECT_NE(internal::StateOf(b).messages.Take().find("worker failed"), std::string::npos);
}

void ReportsFigures(BenchmarkHandle& b) {
  b.ReportFigure(1, "before/op");  // dropped by the reset below
  b.ResetTimer();
  b.ReportFigure(2, "hits/op");
  b.ReportFigure(5, "items/s");
  b.ReportFigure(3, "hits/op");  // the last value of a unit counts, in its first place
  b.SetBytesPerIteration(64);
}

TEST(ReportFigure, LastValuePerUnitAfterTheLastReset) {
  BenchmarkHandle b;
  MeasurementResult r = Measure(ReportsFigures, b, {true, 10, 0});
  ASSERT_EQ(r.figures.reported.size(), 2u);
  EXPECT_EQ(r.figures.reported[0].unit, "hits/op");
  EXPECT_EQ(r.figures.reported[0].value, 3);
  EXPECT_EQ(r.figures.reported[1].unit, "items/s");
  EXPECT_EQ(r.figures.bytes_per_iteration, 64);
  EXPECT_FALSE(r.failed);
}

// Storing a long unit, or a figure past the store's room for 16, allocates;
// the memory columns count the routine's allocations alone.
std::vector<std::string> long_units = [] {
  std::vector<std::string> units;
  for (int i = 0; i < 20; i++)
    units.push_back("a-unit-too-long-to-sit-in-place-" + std::to_string(i));
  return units;
}();

TEST(ReportFigure, StoringAFigureIsNotCountedAsTheRoutinesMemory) {
  BenchmarkHandle b;
  CallOnce(
      +[](BenchmarkHandle& b) {
        for (const std::string& unit : long_units) b.ReportFigure(1, unit);
      },
      b, 1);
  EXPECT_EQ(internal::StateOf(b).extra.size(), 20u);
  EXPECT_EQ(internal::StateOf(b).allocations, 0u);
}

TEST(ReportFigure, RefusesUnitsThatWouldBreakTheLine) {
  struct Case {
    double value;
    std::string_view unit;
  } cases[] = {{1, ""}, {1, "a b"}, {1, "a\tb"}, {1, "x\n"}, {NAN, "x/op"}, {INFINITY, "x/op"}};
  for (const Case& c : cases) {
    BenchmarkHandle b;
    b.ReportFigure(c.value, c.unit);
    EXPECT_TRUE(b.failed()) << c.value << " " << c.unit;
    EXPECT_TRUE(internal::StateOf(b).extra.empty()) << c.value << " " << c.unit;
  }
}

// Outside a benchmark phase, or from a thread that is not inside the
// routine's call, a child cannot run: refused, never a wait on the lock.
TEST(RunChild, RefusedOutsideTheRoutinesCall) {
  BenchmarkHandle outside;
  EXPECT_FALSE(outside.RunChild("c", [](BenchmarkHandle&) { ADD_FAILURE() << "ran"; }));
  EXPECT_TRUE(outside.failed());

  BenchmarkHandle b;
  CallOnce(
      +[](BenchmarkHandle& b) {
        std::thread([&] {
          b.RunChild("c", [](BenchmarkHandle&) { ADD_FAILURE() << "ran"; });
        }).join();
      },
      b, 1);
  EXPECT_TRUE(b.failed());
  EXPECT_NE(internal::StateOf(b).messages.Take().find("own thread"), std::string::npos);
}

}  // namespace
}  // namespace runner
