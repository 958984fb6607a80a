// Pairing two reports into tables, and the tables as text.
#include "tools/bench_diff/compare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tools/bench_diff/table.h"
#include "tools/bench_diff/units.h"

namespace bench_diff {
namespace {

// Turns report text into a Report for the tests. The check is non-fatal, as a helper that returns
// a value cannot use ASSERT, so after a parse error the test goes on with whatever was parsed. The
// message is read through parsed.error only when the check fails, which is exactly when there is
// an error to read.
Report Parse(const std::string& text) {
  ParsedReport parsed = ParseReport(text);
  EXPECT_FALSE(parsed.error) << parsed.error->message;
  return parsed.report;
}

// Builds one report line per value, so repeating a name gives that benchmark several samples. The
// iteration count is fixed, and memory is appended as it stands after ns/op, so it must bring its
// own leading tab. std::to_string keeps six decimals; smaller differences between values would be
// lost.
std::string Lines(const char* name, std::initializer_list<double> ns, const char* memory = "") {
  std::string text;
  for (double v : ns)
    text += std::string(name) + " \t 1000\t " + std::to_string(v) + " ns/op" + memory + "\n";
  return text;
}

TEST(CompareSamples, VerdictsAndChange) {
  struct Case {
    std::vector<double> before, after;
    Verdict verdict;
    // A fraction of the old median, not a percentage: medians 11.5 and 21.5 give about 0.87. Empty
    // means that no ratio exists.
    std::optional<double> change;
  };
  // Four fully separated samples a side are the fewest that can count as a change when the sides
  // are equal: 2 of the 70 possible splits are as extreme, p = 0.029, while 3 a side give 2 of 20,
  // p = 0.1. The change is filled in even when the verdict claims none.
  const Case cases[] = {
      {{10, 11, 12, 13}, {20, 21, 22, 23}, Verdict::kChanged, 21.5 / 11.5 - 1},
      {{10, 12, 14, 16}, {11, 13, 15, 17}, Verdict::kNoChange, 1.0 / 13},
      // Entirely separated, yet 3 samples a side cannot reach p <= 0.05 and
      // 3 against 10 could: both are held back as too few.
      {{1, 2, 3}, {10, 11, 12}, Verdict::kFewSamples, 4.5},
      {{1, 2, 3}, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, Verdict::kFewSamples, 6.25},
      {{0, 0, 0, 0}, {0, 0, 0, 0}, Verdict::kNoChange, 0.0},
      {{0, 0, 0, 0}, {5, 5, 5, 5}, Verdict::kChanged, std::nullopt},  // no ratio from 0
  };
  for (const Case& c : cases) {
    Row row = CompareSamples("B", &c.before, &c.after);
    EXPECT_EQ(row.verdict, c.verdict) << testing::PrintToString(c.before);
    // Must be fatal: the comparison below dereferences row.change on the strength of c.change
    // alone.
    ASSERT_EQ(row.change.has_value(), c.change.has_value());
    if (c.change) {
      EXPECT_NEAR(*row.change, *c.change, 1e-12);
    }
  }
  // A null side means the benchmark is absent from that report, and this decides the verdict
  // before sample counts matter: two samples would otherwise be too few.
  const std::vector<double> some = {1, 2};
  EXPECT_EQ(CompareSamples("B", nullptr, &some).verdict, Verdict::kAdded);
  EXPECT_EQ(CompareSamples("B", &some, nullptr).verdict, Verdict::kRemoved);
}

TEST(Compare, RowsTablesAndGeometricMean) {
  const char* kMem = "\t 16 B/op\t 1 allocs/op";
  const Report before = Parse(Lines("BenchmarkA-2", {10, 10, 10, 10}, kMem) +
                              Lines("BenchmarkGone-2", {5, 5, 5, 5}, kMem) +
                              Lines("BenchmarkB-2", {100, 100, 100, 100}, kMem));
  // A and B come in the opposite order to the old report, so the row order checked below can only
  // come from the old one.
  const Report after =
      Parse(Lines("BenchmarkNew-2", {1, 1, 1, 1}) + Lines("BenchmarkB-2", {400, 400, 400, 400}) +
            Lines("BenchmarkA-2", {40, 40, 40, 40}, kMem));
  const std::vector<Table> tables = Compare(before, after);
  // Both have memory columns somewhere, so all three tables are made.
  ASSERT_EQ(tables.size(), 3u);
  const Table& time = tables[0];
  EXPECT_EQ(time.metric, Metric::kNsPerOp);
  std::vector<std::string> names;
  for (const Row& r : time.rows) names.push_back(r.name);
  // The old report's order, then what only the new one has.
  EXPECT_EQ(names, (std::vector<std::string>{"BenchmarkA-2", "BenchmarkGone-2", "BenchmarkB-2",
                                             "BenchmarkNew-2"}));
  EXPECT_EQ(time.rows[1].verdict, Verdict::kRemoved);
  EXPECT_EQ(time.rows[3].verdict, Verdict::kAdded);
  ASSERT_TRUE(time.geomean);
  // Gone and New have one side each and cannot be paired. A goes 10 to 40 and B 100 to 400, so the
  // mean ratio is sqrt(4 * 4) = 4, a change of 3.
  EXPECT_EQ(time.geomean->paired, 2u);
  EXPECT_NEAR(time.geomean->change, 3, 1e-12);  // both four times slower
  EXPECT_NEAR(time.geomean->old_median, std::sqrt(10.0 * 100), 1e-9);

  // B's new lines carry no memory columns: in the memory tables it has an
  // old side only.
  const Table& bytes = tables[1];
  EXPECT_EQ(bytes.metric, Metric::kBytesPerOp);
  // A, Gone and B. New has no memory figures on either side, so it gets no row here although it
  // has one in the time table.
  ASSERT_EQ(bytes.rows.size(), 3u);
  EXPECT_EQ(bytes.rows[0].verdict, Verdict::kNoChange);
  EXPECT_EQ(bytes.rows[2].name, "BenchmarkB-2");
  EXPECT_EQ(bytes.rows[2].verdict, Verdict::kRemoved);
}

TEST(Compare, MemoryTablesNeedBothReports) {
  const Report with = Parse(Lines("BenchmarkA-2", {1, 2, 3, 4}, "\t 8 B/op\t 1 allocs/op"));
  const Report without = Parse(Lines("BenchmarkA-2", {1, 2, 3, 4}));
  EXPECT_EQ(Compare(with, without).size(), 1u);
  EXPECT_EQ(Compare(without, with).size(), 1u);
  EXPECT_EQ(Compare(with, with).size(), 3u);
}

// Throughput and a routine's own figures: a table per unit, headed by the
// unit, after the standard ones, in the order the old report shows them; a
// unit only one report carries has none, as memory has none then.
TEST(Compare, ATablePerFurtherUnitBothReportsCarry) {
  const Report before =
      Parse(Lines("BenchmarkA/x-2", {10, 10, 10, 10}, "\t 100.00 MB/s\t 5 hits/op") +
            Lines("BenchmarkB-2", {4, 4, 4, 4}, "\t 2 hits/op\t 7 only/old"));
  const Report after =
      Parse(Lines("BenchmarkA/x-2", {10, 10, 10, 10}, "\t 200.00 MB/s\t 5 hits/op") +
            Lines("BenchmarkB-2", {4, 4, 4, 4}, "\t 3 hits/op\t 1 only/new"));
  const std::vector<Table> tables = Compare(before, after);
  // Time, MB/s and hits/op. No line has B/op or allocs/op, so the further units follow directly
  // after time.
  ASSERT_EQ(tables.size(), 3u);
  EXPECT_EQ(TableTitle(tables[1]), "MB/s");
  ASSERT_EQ(tables[1].rows.size(), 1u);  // B has no throughput
  EXPECT_EQ(tables[1].rows[0].name, "BenchmarkA/x-2");
  EXPECT_NEAR(*tables[1].rows[0].change, 1, 1e-12);
  EXPECT_EQ(TableTitle(tables[2]), "hits/op");
  ASSERT_EQ(tables[2].rows.size(), 2u);
  // B's row: 2 to 3 hits/op is a change of 0.5.
  EXPECT_NEAR(*tables[2].rows[1].change, 0.5, 1e-12);
  const std::string text = FormatTables(tables, "old", "new");
  // The leading newline pins the header to the start of a line. The unit stands in the header, so
  // the figures below it carry none.
  EXPECT_NE(
      text.find("\nMB/s            old median  spread  new median  spread   change  p-value  "
                "samples\n"
                "BenchmarkA/x-2         100  ±0%            200  ±0%     +100.0%    0.029      "
                "4+4\n"
                "geomean                100                 200          +100.0%\n"),
      std::string::npos)
      << text;
  EXPECT_EQ(text.find("only/"), std::string::npos) << text;
}

// A median of 0 has no logarithm: the benchmark is left out of the mean,
// whichever side the zero is on, and the rest still make it.
TEST(Compare, GeometricMeanLeavesOutZeroMedians) {
  struct Case {
    const char* what;
    // These lists do not own their values. The arrays behind them live as long as cases only
    // because Case is an aggregate initialized with braces; a constructor taking the lists would
    // leave them dangling.
    std::initializer_list<double> before, after;
  };
  const Case cases[] = {
      {"both sides", {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"old side", {0, 0, 0, 0}, {3, 3, 3, 3}},
      {"new side", {3, 3, 3, 3}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Report before = Parse(Lines("BenchmarkA", c.before) + Lines("BenchmarkB", {2, 2, 2, 2}));
    const Report after = Parse(Lines("BenchmarkA", c.after) + Lines("BenchmarkB", {4, 4, 4, 4}));
    const std::vector<Table> tables = Compare(before, after);
    const Table& time = tables[0];
    ASSERT_TRUE(time.geomean);
    // Both benchmarks are paired but only B is used, so the means are B's own medians, 2 and 4,
    // and the change is 1. The difference between paired and used is what the footnote reports.
    EXPECT_EQ(time.geomean->used, 1u);
    EXPECT_EQ(time.geomean->paired, 2u);
    EXPECT_NEAR(time.geomean->old_median, 2, 1e-12);
    EXPECT_NEAR(time.geomean->new_median, 4, 1e-12);
    EXPECT_NEAR(time.geomean->change, 1, 1e-12);
    EXPECT_NE(FormatTables(tables, "old", "new").find("geomean  leaves out"), std::string::npos)
        << "no footnote for the benchmark left out";
  }
  // With nothing left to average there is no mean at all, rather than one of 0.
  const Report zeros = Parse(Lines("BenchmarkA", {0, 0, 0, 0}));
  EXPECT_FALSE(Compare(zeros, zeros)[0].geomean);
}

TEST(Units, Figures) {
  struct Case {
    Metric metric;
    double value;
    const char* text;
  };
  // Scaled figures keep four significant digits and drop trailing zeros: 51502 ns is 51.502 µs,
  // shown as 51.5. Bytes step by 1024, so 122862 / 1024 = 119.98 becomes 120 KiB. Allocation
  // counts stay whole at five digits and are shortened at six.
  const Case cases[] = {
      {Metric::kNsPerOp, 0.2514, "0.2514 ns"},
      {Metric::kNsPerOp, 999.9, "999.9 ns"},
      {Metric::kNsPerOp, 51502, "51.5 µs"},
      {Metric::kNsPerOp, 2398124, "2.398 ms"},
      {Metric::kNsPerOp, 1.5e9, "1.5 s"},
      {Metric::kBytesPerOp, 0, "0 B"},
      {Metric::kBytesPerOp, 1023, "1023 B"},
      {Metric::kBytesPerOp, 122862, "120 KiB"},
      {Metric::kBytesPerOp, 189434458, "180.7 MiB"},
      {Metric::kAllocsPerOp, 9988, "9988"},
      {Metric::kAllocsPerOp, 12345, "12345"},
      {Metric::kAllocsPerOp, 123456, "123.5k"},
      {Metric::kAllocsPerOp, 9.5, "9.5"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFigure(c.metric, c.value), c.text) << c.value;
  // FormatSpread takes a percentage, whereas FormatChange below takes a fraction and multiplies it
  // by 100.
  EXPECT_EQ(FormatSpread(0), "±0%");
  EXPECT_EQ(FormatSpread(3.14), "±3.1%");
  EXPECT_EQ(FormatSpread(12.6), "±13%");
  EXPECT_EQ(FormatChange(-0.04), "-4.0%");
  EXPECT_EQ(FormatChange(std::nullopt), "+inf%");
  // Three decimals would show this as 0.000, which reads as impossible.
  EXPECT_EQ(FormatPValue(0.0001), "<0.001");
  EXPECT_EQ(FormatPValue(0.05), "0.050");
}

TEST(FormatTables, WholeText) {
  const Report before =
      Parse(Lines("BenchmarkA-2", {10, 11, 12, 13}) + Lines("BenchmarkB-2", {5, 5, 5}) +
            Lines("BenchmarkC-2", {7, 8, 9, 10}) + Lines("BenchmarkGone-2", {1}));
  // C has the same values as before in another order, so its medians match and p is 1.
  const Report after =
      Parse(Lines("BenchmarkA-2", {20, 21, 22, 23}) + Lines("BenchmarkB-2", {5, 6, 7, 8}) +
            Lines("BenchmarkC-2", {7, 9, 10, 8}));
  // A's old spread is 1.5 / 11.5, or 13%. B's p is 5 / 35: four splits take three of the four tied
  // 5s, and one takes 6, 7 and 8. The geomean covers A, B and C, whatever their verdicts: the cube
  // root of 11.5 * 5 * 8.5 is 7.877. The notes at the end explain only marks that occur, so there
  // is none for added.
  EXPECT_EQ(FormatTables(Compare(before, after), "old.txt", "new.txt"),
            "old: old.txt\n"
            "new: new.txt\n"
            "\n"
            "time per op      old median  spread  new median  spread   change  p-value  samples\n"
            "BenchmarkA-2        11.5 ns  ±13%       21.5 ns  ±7.0%    +87.0%    0.029      4+4\n"
            "BenchmarkB-2           5 ns  ±0%         6.5 ns  ±23%    ~ (n<4)    0.143      3+4\n"
            "BenchmarkC-2         8.5 ns  ±18%        8.5 ns  ±18%          ~    1.000      4+4\n"
            "BenchmarkGone-2        1 ns  ±0%              -          removed               1+0\n"
            "geomean            7.877 ns            10.59 ns           +34.5%\n"
            "\n"
            "~        no significant change: p > 0.05 (two-sided Mann-Whitney U test)\n"
            "~ (n<4)  fewer than 4 samples on a side: too few to claim a change\n"
            "removed  only in the old report\n");
}

}  // namespace
}  // namespace bench_diff
