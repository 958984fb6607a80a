// The chart: which axis a panel gets, and what the document holds.
#include "tools/bench_diff/svg.h"

#include <gtest/gtest.h>

#include <string>

namespace bench_diff {
namespace {

Table OneRow(std::vector<double> before, std::vector<double> after,
             Metric metric = Metric::kNsPerOp) {
  Table t{metric, {}, std::nullopt};
  t.rows.push_back(CompareSamples("BenchmarkA-2", &before, &after));
  return t;
}

std::size_t Count(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
    ++n;
  return n;
}

TEST(ChooseAxis, LogOnlyBeyondTwoDecades) {
  struct Case {
    std::vector<double> before, after;
    bool log;
    double low, high;
  };
  const Case cases[] = {
      {{1, 2}, {100, 90}, false, 0, 100},  // exactly two decades: linear
      {{1, 2}, {101, 90}, true, 0, 3},     // a little more: log, whole decades
      {{0.25, 0.3}, {2.5e6, 2.6e6}, true, -1, 7},
      {{0, 0}, {5, 4}, false, 0, 5},  // zeros do not count toward the span
      {{0, 0}, {0, 0}, false, 0, 1},
      {{0, 0.5}, {1000, 900}, true, -1, 3},
  };
  for (const Case& c : cases) {
    Axis axis = ChooseAxis(OneRow(c.before, c.after));
    EXPECT_EQ(axis.log, c.log) << testing::PrintToString(c.after);
    EXPECT_DOUBLE_EQ(axis.low, c.low);
    EXPECT_DOUBLE_EQ(axis.high, c.high);
    EXPECT_FALSE(axis.ticks.empty());
    EXPECT_DOUBLE_EQ(axis.Position(axis.ticks.front()), 0);
  }
  Axis log = ChooseAxis(OneRow({1, 2}, {1000, 900}));
  EXPECT_DOUBLE_EQ(log.Position(10), 1.0 / 3);
  EXPECT_DOUBLE_EQ(log.Position(0), 0);  // a zero sits on the floor of a log axis

  // Bytes step by powers of two, here every 4x from 64 KiB to 256 MiB.
  Axis bytes = ChooseAxis(OneRow({122862}, {189434458}, Metric::kBytesPerOp));
  ASSERT_TRUE(bytes.log);
  EXPECT_EQ(bytes.ticks,
            (std::vector<double>{1 << 16, 1 << 18, 1 << 20, 1 << 22, 1 << 24, 1 << 26, 1 << 28}));
  EXPECT_DOUBLE_EQ(bytes.Position(1 << 22), 0.5);
  // Many decades: a tick every few, at most nine of them.
  Axis wide = ChooseAxis(OneRow({1e-3}, {1e12}));
  EXPECT_LE(wide.ticks.size(), 9u);
  EXPECT_DOUBLE_EQ(wide.ticks.front(), 1e-4);
}

TEST(RenderChart, BarsWhiskersAndEscapedText) {
  Table t = OneRow({10, 11, 12, 13}, {20, 21, 22, 23});
  std::vector<double> only = {5, 6, 7, 8};
  t.rows.push_back(CompareSamples("Benchmark<&>", nullptr, &only));
  const std::string svg = RenderChart({t}, "old \"a\".txt", "new.txt");
  EXPECT_TRUE(svg.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\""));
  EXPECT_TRUE(svg.ends_with("</svg>\n"));
  // Two bars for the pair, one for the added benchmark, each with a whisker
  // from its minimum to its maximum and a tooltip.
  EXPECT_EQ(Count(svg, "<path d="), 3u);
  EXPECT_EQ(Count(svg, "<title>"), 3u);
  EXPECT_NE(svg.find("old: median 11.5 ns, min 10 ns, max 13 ns (4 samples)"), std::string::npos);
  EXPECT_NE(svg.find("Benchmark&lt;&amp;&gt;"), std::string::npos);
  EXPECT_NE(svg.find("old: old &quot;a&quot;.txt"), std::string::npos);
  EXPECT_NE(svg.find(">+87.0%  p=0.029<"), std::string::npos);
  EXPECT_NE(svg.find(">added<"), std::string::npos);
  EXPECT_EQ(svg.find("<image"), std::string::npos);  // nothing fetched from elsewhere
  EXPECT_EQ(svg.find("href"), std::string::npos);
}

TEST(EscapeXml, EveryMarkupCharacter) {
  EXPECT_EQ(EscapeXml("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&apos;");
  EXPECT_EQ(EscapeXml("plain ±"), "plain ±");
}

}  // namespace
}  // namespace bench_diff
