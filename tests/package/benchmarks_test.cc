// The package's benchmarks: the text that each method builds, what a call does
// with the timer, and the allocation shape that tells the methods apart.
#include <fmt/printf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "ch11/add.h"
#include "ch11/add_test.h"
#include "ch11/text_steps.h"
#include "runner/alloc/counters.h"
#include "runner/handles.h"
#include "runner/measure.h"

namespace ch11 {
namespace {

struct Method {
  const char* name;
  std::string (*build)();
};

constexpr Method kMethods[] = {
    {"formatted printing", TextBySprintf},
    {"concatenation", TextByConcat},
    {"builder", TextByBuilder},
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
  const std::string reference = TextByBuilder();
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

TEST(Numeral, PlainDecimalFormOverTheWholeRange) {
  struct Case {
    int64_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {10, "10"},
      {9999, "9999"},
      {-42, "-42"},
      {std::numeric_limits<int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
  };
  for (const Case& c : cases) EXPECT_EQ(Numeral(c.value).view(), c.text) << c.value;
}

// SprintfNew sizes its text from the bare conversions; flags, width and
// precision make the output longer or shorter than that estimate, and the text
// must still come out exactly as the printf engine formats it.
template <typename... Args>
void ExpectSameAsSprintf(const char* format, const Args&... args) {
  std::string got = SprintfNew(format, args...);
  std::string want = fmt::sprintf(format, args...);
  if (got == want) return;
  // The texts can be long: show where they part, not the whole of them.
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) at++;
  ADD_FAILURE() << "format \"" << format << "\": " << got.size() << " bytes, want " << want.size()
                << "; first difference at byte " << at << ": \"" << got.substr(at, 20) << "\" vs \""
                << want.substr(at, 20) << "\"";
}

TEST(SprintfNew, MatchesFormattedPrinting) {
  const std::string long_text(100'000, 'x');
  ExpectSameAsSprintf("%s%d", std::string(), int64_t{0});
  ExpectSameAsSprintf("%s%d", std::string("0123456789"), int64_t{-10});
  ExpectSameAsSprintf("plain text, no conversions");
  ExpectSameAsSprintf("100%% of %d", 3);
  ExpectSameAsSprintf("[%8d|%-6s|%08.3f]", 42, "ab", 3.14159);  // wider than estimated
  ExpectSameAsSprintf("%.3s|%.0s|", "abcdef", "gone");          // narrower than estimated
  ExpectSameAsSprintf("%200000s|", long_text);                  // grows past twice the estimate
  ExpectSameAsSprintf("%s%s", long_text, long_text);
  ExpectSameAsSprintf("%c%x%X%o", 'z', 255, 255u, 8);
  ExpectSameAsSprintf("%s", static_cast<const char*>(nullptr));
  ExpectSameAsSprintf("%lld %hhd", std::numeric_limits<long long>::min(), 300);

  // Integers, written here rather than by {fmt}: signs, prefixes, minimum
  // digits, zero padding after the sign or prefix, and the letter deciding
  // whether the bits read as signed.
  ExpectSameAsSprintf("%+d|% d|%#x|%#o|%#o|%#b|%.5d|%-6d|%06d|%+05d|", 7, 7, 255, 8, 0, 5, -42, -3,
                      -3, 3);
  ExpectSameAsSprintf("%08.3d|%#08x|%-08d|%#.3o|%.0d|", 5, 255, 5, 8, 0);
  ExpectSameAsSprintf("%u %lu %hhu %hx %d %zx %hhx", -1, -1, 300, -1, 4294967295u, -1, 256);
  ExpectSameAsSprintf("%d %x %llu", std::numeric_limits<uint64_t>::max(),
                      std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min());
  ExpectSameAsSprintf("%c|%5c|%-3c|%d|%c|%05c", 'a', 98, 'z', 'A', 256 + 'q', 'x');
  ExpectSameAsSprintf("%s %d %x|%6s|%-6s|%05s", true, true, false, false, true, true);
  // Pointers and null pointers, with widths.
  int target = 0;
  ExpectSameAsSprintf("%p|%20p|%-20p|%p|%8s|%-8s|", static_cast<const void*>(&target),
                      static_cast<void*>(&target), static_cast<const void*>(&target), nullptr,
                      static_cast<const char*>(nullptr), static_cast<const char*>(nullptr));
  // Arguments by position, and widths and precisions taken from arguments.
  ExpectSameAsSprintf("%2$s %1$d %2$s", 7, "x");
  ExpectSameAsSprintf("%*d|%-*s|%*s|%.*s|%.*f", 5, 1, 4, "ab", -4, "cd", 2, "xyz", 1, 2.25);
  // A precision reads a character array no further than it says, NUL or not.
  const char unterminated[3] = {'a', 'b', 'c'};
  ExpectSameAsSprintf("%.3s|%.2s|", static_cast<const char*>(unterminated),
                      static_cast<const char*>(unterminated));
  // Width and precision count characters and columns, not bytes, beyond ASCII.
  ExpectSameAsSprintf("%8s|%-6.2s|%.3s|", std::string("h\xc3\xa9llo"),
                      std::string("\xe6\xbc\xa2\xe5\xad\x97x"), "h\xc3\xa9llo");
  ExpectSameAsSprintf("%e|%10.3g|%a|%-+9.2f|%#.0f|%G|%f", 12345.678, 0.0001234, 1.0, 3.14159, 2.0,
                      1e-10, 1.5f);
  // More pieces than the first pass keeps for the second.
  ExpectSameAsSprintf("%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%s|%5d|%-3s|%x", 1, 2,
                      3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, "z", -19, "w", 255);
}

// The text is sized before it is written: one allocation, exactly as large as
// the result, whatever the conversions make of the arguments.
TEST(SprintfNew, AllocatesOnceAtTheFinalSize) {
  const std::string long_text(100'000, 'x');
  struct Case {
    const char* what;
    std::string (*format)(const std::string&);
  } cases[] = {
      {"string and integer",
       [](const std::string& s) { return SprintfNew("%s%d", s, int64_t{-1234}); }},
      {"widths and precisions",
       [](const std::string& s) {
         return SprintfNew("[%200000s|%.3s|%08.3d|%#-12x]", s, "ab", 7, 255u);
       }},
      {"floating point",
       [](const std::string& s) { return SprintfNew("%s %e %12.4f", s, 1e300, -2.5); }},
  };
  for (const Case& c : cases) {
    runner::alloc::Totals before = runner::alloc::ReadTotals();
    std::string text = c.format(long_text);
    runner::alloc::Totals after = runner::alloc::ReadTotals();
    EXPECT_EQ(after.allocations - before.allocations, 1u) << c.what;
    EXPECT_EQ(text.capacity(), text.size()) << c.what;
  }
}

// fmt::sprintf dereferences a null C string when a precision is given; here the
// precision cuts "(null)", the text printed without one.
TEST(SprintfNew, NullStringWithPrecisionIsCut) {
  const char* null = nullptr;
  EXPECT_EQ(SprintfNew("[%.3s|%.0s|%.9s|%-8.4s]", null, null, null, null),
            "[(nu||(null)|(nul    ]");
}

TEST(SprintfNew, BadFormatThrowsAsFormattedPrintingDoes) {
  EXPECT_THROW(SprintfNew("%d %d", 1), fmt::format_error);
  EXPECT_THROW(SprintfNew("%", 1), fmt::format_error);
  EXPECT_THROW(SprintfNew("%5", 1), fmt::format_error);
  EXPECT_THROW(SprintfNew("%ll", 1), fmt::format_error);
  EXPECT_THROW(SprintfNew("%q", 1), fmt::format_error);
  EXPECT_THROW(SprintfNew("%0$d", 1), fmt::format_error);
  EXPECT_THROW(SprintfNew("%1$d %d", 1, 2), fmt::format_error);
  EXPECT_THROW(SprintfNew("%d %1$d", 1, 2), fmt::format_error);
  EXPECT_THROW(SprintfNew("%99999999999d", 1), fmt::format_error);
  EXPECT_THROW(SprintfNew("%*d", "wide", 1), fmt::format_error);
  // A conversion that does not suit its argument is refused, not guessed at.
  EXPECT_THROW(SprintfNew("%s", 42), fmt::format_error);
  EXPECT_THROW(SprintfNew("%d", "42"), fmt::format_error);
  EXPECT_THROW(SprintfNew("%d", 4.2), fmt::format_error);
  int target = 0;
  EXPECT_THROW(SprintfNew("%x", static_cast<const void*>(&target)), fmt::format_error);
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
    EXPECT_FALSE(b.timer_running()) << "timer not stopped";
    EXPECT_EQ(b.allocations(), 0u) << "timer not reset";
    EXPECT_EQ(b.allocated_bytes(), 0u) << "timer not reset";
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
    EXPECT_TRUE(b.timer_running()) << "N=" << n;
    b.StopTimer();
    EXPECT_EQ(b.allocations(), 1u) << "N=" << n << ": the allocation before the call is kept";
    EXPECT_EQ(b.allocated_bytes(), 4096u) << "N=" << n;
  }
}

// Bytes that one iteration of a fresh-text method must allocate at least: each
// step's new text holds everything so far, so the sum of the text's lengths
// after each step (189,424,495 for the numerals 0 to 9999).
uint64_t SumOfPrefixLengths() {
  uint64_t length = 0;
  uint64_t sum = 0;
  for (int64_t j = 0; j < numbers; j++) {
    length += Numeral(j).view().size();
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
