// The package's benchmarks: the text that each method builds, what a call does
// with the timer, and the allocation shape that tells the methods apart.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "ch11/add.h"
#include "ch11/add_test.h"
#include "runner/alloc/counters.h"
#include "runner/handles.h"
#include "runner/run/bench_state.h"
#include "runner/run/measure.h"
#include "text/numeral.h"
#include "text/numeral_texts.h"

namespace ch11 {
namespace {

struct Method {
  const char* name;
  std::string (*build)();
};

constexpr Method kMethods[] = {
    {"formatted printing", [] { return text::TextBySprintf(numbers); }},
    {"concatenation", [] { return text::TextByConcat(numbers); }},
    {"builder", [] { return std::string(text::TextByBuilder(numbers).view()); }},
};

// Reads the text back as runs of fixed-width numerals: `count` numerals of
// `width` digits each, consecutive from `first`, none with a leading zero.
// Returns what is left after them, or reports and returns empty on a mismatch.
std::string_view ExpectRun(std::string_view text, int width, int count, int first,
                           const char* method) {
  for (int k = 0; k < count; k++) {
    std::string want = std::to_string(first + k);
    if (text.substr(0, static_cast<size_t>(width)) != want ||
        want.size() != static_cast<size_t>(width)) {
      ADD_FAILURE() << method << ": expected numeral " << want << " at a run of width " << width
                    << ", found \"" << text.substr(0, static_cast<size_t>(width)) << "\"";
      return {};
    }
    text.remove_prefix(static_cast<size_t>(width));
  }
  return text;
}

TEST(TextBuilding, EveryMethodBuildsTheSameTextOfNumerals) {
  const std::string reference(text::TextByBuilder(numbers).view());
  for (const Method& m : kMethods) {
    SCOPED_TRACE(m.name);
    std::string text = m.build();
    EXPECT_EQ(text.size(), 38'890u);
    EXPECT_TRUE(text.starts_with("0123456789101112")) << text.substr(0, 16);
    EXPECT_TRUE(text.ends_with("9999"));
    EXPECT_EQ(text, reference);

    // 10 one-digit, 90 two-digit, 900 three-digit, 9000 four-digit numerals,
    // in order, and nothing after them.
    std::string_view rest = text;
    rest = ExpectRun(rest, 1, 10, 0, m.name);
    rest = ExpectRun(rest, 2, 90, 10, m.name);
    rest = ExpectRun(rest, 3, 900, 100, m.name);
    rest = ExpectRun(rest, 4, 9000, 1000, m.name);
    EXPECT_TRUE(rest.empty()) << rest.size() << " bytes left over";
  }
}

using Routine = void (*)(runner::BenchmarkHandle&);

struct Benchmark {
  const char* name;
  Routine routine;
};

constexpr Benchmark kTextBenchmarks[] = {
    {"BenchmarkStringSprintf", BenchmarkStringSprintf},
    {"BenchmarkStringAdd", BenchmarkStringAdd},
    {"BenchmarkStringBuilder", BenchmarkStringBuilder},
};

// Figures that the timer would report unless the routine reset it: one
// allocation that happens after the timer starts and before the routine runs.
void AllocateOnceWhileTimed() {
  void* p = ::operator new(4096);
  ::operator delete(p);
}

TEST(TextBenchmarks, ZeroIterationsBuildNothingYetResetAndStopTheTimer) {
  for (const Benchmark& bm : kTextBenchmarks) {
    SCOPED_TRACE(bm.name);
    runner::BenchmarkHandle b;
    b.N = 0;
    b.ResetTimer();  // the runner's order: reset, then start
    b.StartTimer();
    AllocateOnceWhileTimed();
    runner::alloc::Totals before = runner::alloc::ReadTotals();
    bm.routine(b);
    runner::alloc::Totals after = runner::alloc::ReadTotals();

    EXPECT_EQ(after.allocations, before.allocations) << "built something";
    EXPECT_FALSE(runner::internal::StateOf(b).timer_running) << "timer not stopped";
    EXPECT_EQ(runner::internal::StateOf(b).allocations, 0u) << "timer not reset";
    EXPECT_EQ(runner::internal::StateOf(b).allocated_bytes, 0u) << "timer not reset";
  }
}

TEST(BenchmarkAdd, LeavesTheTimerAloneAndAllocatesNothing) {
  for (int64_t n : {int64_t{0}, int64_t{1}, int64_t{1000}}) {
    runner::BenchmarkHandle b;
    b.N = n;
    b.ResetTimer();
    b.StartTimer();
    AllocateOnceWhileTimed();
    BenchmarkAdd(b);
    EXPECT_TRUE(runner::internal::StateOf(b).timer_running) << "N=" << n;
    b.StopTimer();
    EXPECT_EQ(runner::internal::StateOf(b).allocations, 1u)
        << "N=" << n << ": the allocation before the call is kept";
    EXPECT_EQ(runner::internal::StateOf(b).allocated_bytes, 4096u) << "N=" << n;
  }
}

// Bytes that one iteration of a fresh-text method must allocate at least: each
// step's new text holds everything so far, so the sum of the text's lengths
// after each step (189,424,495 for the numerals 0 to 9999).
uint64_t SumOfPrefixLengths() {
  uint64_t length = 0;
  uint64_t sum = 0;
  for (int64_t j = 0; j < numbers; j++) {
    length += text::Numeral(j).view().size();
    sum += length;
  }
  return sum;
}

// One measured call with N = n, as the runner makes it; returns the handle's figures.
runner::BenchmarkFigures MeasureCalls(Routine routine, int64_t n) {
  runner::BenchmarkHandle b;
  return runner::Measure(routine, b, {.is_count = true, .count = n}).figures;
}

TEST(TextBenchmarks, FreshTextMethodsAllocateTheWholeTextOncePerStep) {
  const uint64_t prefix_bytes = SumOfPrefixLengths();
  ASSERT_EQ(prefix_bytes, 189'424'495u);
  for (Routine routine : {BenchmarkStringSprintf, BenchmarkStringAdd}) {
    for (int64_t n : {int64_t{1}, int64_t{2}}) {
      runner::BenchmarkFigures r = MeasureCalls(routine, n);
      ASSERT_EQ(r.n, n);
      uint64_t allocs = r.allocations / static_cast<uint64_t>(n);
      uint64_t bytes = r.allocated_bytes / static_cast<uint64_t>(n);
      // Short texts live inside the string object; every longer one is a new
      // allocation, and only one: an intermediate buffer or a second growth
      // would double one of these figures.
      EXPECT_GE(allocs, static_cast<uint64_t>(numbers) - 20) << "N=" << n;
      EXPECT_LE(allocs, static_cast<uint64_t>(numbers)) << "N=" << n;
      EXPECT_GE(bytes, prefix_bytes - 1000) << "N=" << n;
      EXPECT_LE(bytes, prefix_bytes + prefix_bytes / 10) << "N=" << n;
    }
  }
}

TEST(TextBenchmarks, BuilderAllocatesAHandfulOfGrowingBuffers) {
  for (int64_t n : {int64_t{1}, int64_t{3}}) {
    runner::BenchmarkFigures r = MeasureCalls(BenchmarkStringBuilder, n);
    ASSERT_EQ(r.n, n);
    uint64_t allocs = r.allocations / static_cast<uint64_t>(n);
    // Every iteration starts from a builder without storage, so it grows again:
    // at least one allocation each, and geometric growth to 38,890 bytes takes
    // no more than about twenty and about twice the final size in total.
    EXPECT_EQ(r.allocations % static_cast<uint64_t>(n), 0u) << "iterations differ";
    EXPECT_GE(allocs, 1u);
    EXPECT_LE(allocs, 20u);
    EXPECT_LE(r.allocated_bytes / static_cast<uint64_t>(n), 4u * 38'890u);
    EXPECT_GE(r.allocated_bytes / static_cast<uint64_t>(n), 38'890u);
  }
}

}  // namespace
}  // namespace ch11
