// bench_diff end to end: real reports of this package's test executable, as
// captured under tests/bench_diff/reports/ and as made at test time, and the
// errors of bad input and a bad command line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/harness.h"

namespace {

// Test names from the cases' labels: letters and digits, the rest as '_'.
std::string TestName(std::string_view label) {
  std::string name;
  for (char c : label) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

const std::string kReports = REPORTS_DIR;

harness::Outcome Diff(const std::vector<std::string>& args) {
  return harness::RunProgram(BENCH_DIFF_EXE, args);
}

// The benchmark rows of the output, by the table they stand in.
std::vector<std::string> RowsOf(const std::string& out, const std::string& table) {
  std::vector<std::string> rows;
  std::istringstream lines(out);
  std::string line;
  bool inside = false;
  while (std::getline(lines, line)) {
    if (line.starts_with(table)) {
      inside = true;
    } else if (line.empty()) {
      inside = false;
    } else if (inside && line.starts_with("Benchmark")) {
      rows.push_back(line);
    }
  }
  return rows;
}

// A change that is claimed: a signed percentage (spreads carry "±").
const std::regex kClaimedChange(R"(\s[+-][0-9.]+%\s)");

std::string Scratch(const std::string& name) {
  static const std::string dir = [] {
    std::string d = testing::TempDir() + "bench_diff_e2e_" + std::to_string(getpid());
    EXPECT_EQ(system(("mkdir -p '" + d + "'").c_str()), 0);
    return d;
  }();
  return dir + "/" + name;
}

void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(CapturedReports, TwoRunsOfTheSameCodeShowNoChange) {
  harness::Outcome r = Diff({kReports + "/same_1.txt", kReports + "/same_2.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (const char* table : {"time per op", "bytes per op", "allocations per op"}) {
    std::vector<std::string> rows = RowsOf(r.out, table);
    EXPECT_EQ(rows.size(), 4u) << table << "\n" << r.out;
    for (const std::string& row : rows) {
      EXPECT_FALSE(std::regex_search(row, kClaimedChange)) << row;
      EXPECT_NE(row.find(" ~ "), std::string::npos) << row;
    }
  }
}

TEST(CapturedReports, SlowedAddShowsAndNothingElseInMemory) {
  harness::Outcome r = Diff({kReports + "/same_1.txt", kReports + "/add_slowed.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> time = RowsOf(r.out, "time per op");
  ASSERT_EQ(time.size(), 4u) << r.out;
  EXPECT_TRUE(time[0].starts_with("BenchmarkAdd-2 ")) << time[0];
  EXPECT_TRUE(std::regex_search(time[0], std::regex(R"(\s\+[0-9]+\.[0-9]%\s+<0\.001\s+10\+10$)")))
      << time[0];
  for (const char* table : {"bytes per op", "allocations per op"}) {
    for (const std::string& row : RowsOf(r.out, table)) {
      EXPECT_FALSE(std::regex_search(row, kClaimedChange)) << row;
    }
  }
  EXPECT_NE(r.out.find("\ngeomean "), std::string::npos);
}

TEST(CapturedReports, VerboseRunWithProcessorListAgainstNormalRun) {
  // The old run has only BenchmarkX-2; the verbose one ran at 1 and 2
  // processors, 4 times each.
  harness::Outcome r = Diff({kReports + "/same_1.txt", kReports + "/verbose_cpu12.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> time = RowsOf(r.out, "time per op");
  ASSERT_EQ(time.size(), 8u) << r.out;
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(std::regex_search(time[i], std::regex(R"(^Benchmark\w+-2 .*\s10\+4$)"))) << time[i];
    EXPECT_TRUE(std::regex_search(time[i + 4], std::regex(R"(^Benchmark\w+ .*\sadded\s+0\+4$)")))
        << time[i + 4];
  }
  EXPECT_NE(r.out.find("added    only in the new report"), std::string::npos);
}

// Made at test time: the real package against one whose add is slowed, and
// the real package against itself on the figures that do not vary.
TEST(LiveReports, SlowedAddIsFlaggedAndTheChartIsWritten) {
  const std::vector<std::string> args = {"-test.bench=^BenchmarkAdd$", "-test.benchmem",
                                         "-test.benchtime=100000x", "-test.count=5"};
  harness::Outcome real = harness::RunProgram(CH11_TEST_EXE, args);
  harness::Outcome slowed = harness::RunProgram(FIXTURE_ADD_SLOWED, args);
  ASSERT_EQ(real.status, 0) << real.err;
  ASSERT_EQ(slowed.status, 0) << slowed.err;
  Write(Scratch("real.txt"), real.out);
  Write(Scratch("slowed.txt"), slowed.out);

  harness::Outcome r =
      Diff({"--svg", Scratch("chart.svg"), Scratch("real.txt"), Scratch("slowed.txt")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> time = RowsOf(r.out, "time per op");
  ASSERT_EQ(time.size(), 1u) << r.out;
  // Five samples a side, all of the slowed above all of the real: p = 2/252,
  // 0.008. A real sample that was held up by other work can overlap, which
  // still leaves p below 0.05.
  EXPECT_TRUE(std::regex_search(
      time[0], std::regex(R"(^BenchmarkAdd(-\d+)? .*\s\+[0-9.]+%\s+0\.0[0-4][0-9]\s+5\+5$)")))
      << time[0];
  for (const std::string& row : RowsOf(r.out, "allocations per op")) {
    EXPECT_FALSE(std::regex_search(row, kClaimedChange)) << row;
  }
  std::ifstream chart(Scratch("chart.svg"));
  std::string svg((std::istreambuf_iterator<char>(chart)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(svg.starts_with("<svg ")) << svg.substr(0, 80);
  // Whether the axis is logarithmic depends on the build (the slowdown is
  // smaller without link-time optimisation), so only the bars are checked.
  EXPECT_NE(svg.find("<title>old: median "), std::string::npos);
  EXPECT_NE(svg.find("<title>new: median "), std::string::npos);
  EXPECT_TRUE(svg.ends_with("</svg>\n"));
}

struct BadInput {
  const char* label;
  std::string content;  // written to the new report; empty: the file does not exist
  std::string message;  // after "bench_diff: PATH"
};

void PrintTo(const BadInput& c, std::ostream* os) { *os << c.label; }

class BadInputs : public testing::TestWithParam<BadInput> {};

TEST_P(BadInputs, NameTheFileAndLineWithStatus2) {
  const BadInput& c = GetParam();
  const std::string path = Scratch("bad_" + TestName(c.label) + ".txt");
  unlink(path.c_str());
  if (!c.content.empty()) Write(path, c.content);
  harness::Outcome r = Diff({kReports + "/same_1.txt", path});
  EXPECT_EQ(r.status, 2) << c.label;
  EXPECT_EQ(r.out, "") << c.label;
  EXPECT_EQ(r.err, "bench_diff: " + path + c.message) << c.label;
}

std::string FirstLines(const std::string& path, int count) {
  std::ifstream in(path);
  std::string line, text;
  for (int i = 0; i < count && std::getline(in, line); ++i) text += line + "\n";
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadInputs,
    testing::Values(
        BadInput{"missing", "", ": cannot open: No such file or directory\n"},
        BadInput{"no results", "=== RUN   TestAdd\n--- PASS: TestAdd (0.00s)\nPASS\n",
                 ": no benchmark result lines (was it run with -test.bench?)\n"},
        BadInput{"name column alone",
                 FirstLines(REPORTS_DIR "/same_1.txt", 6) + "BenchmarkStringAdd-2       \t",
                 ":7: result line for BenchmarkStringAdd-2 cut short: no iteration count\n"},
        BadInput{"cut in the middle",
                 FirstLines(REPORTS_DIR "/same_1.txt", 5) +
                     "BenchmarkStringAdd-2       \t     465\t   2398124 ns/op\t189434458",
                 ":6: result line for BenchmarkStringAdd-2 cut short: 189434458 has no unit\n"}),
    [](const testing::TestParamInfo<BadInput>& info) { return TestName(info.param.label); });

TEST(CommandLine, UsageErrorsHaveStatus2AndHelpHasNone) {
  const std::string same = kReports + "/same_1.txt";
  struct Case {
    std::vector<std::string> args;
    std::string first_line;
  };
  const Case cases[] = {
      {{}, "bench_diff: expected two reports, OLD and NEW, got 0"},
      {{same}, "bench_diff: expected two reports, OLD and NEW, got 1"},
      {{same, same, same}, "bench_diff: expected two reports, OLD and NEW, got 3"},
      {{"--bogus", same, same}, "bench_diff: unknown option --bogus"},
      {{same, same, "--svg"}, "bench_diff: --svg needs a file name"},
      {{"--svg=", same, same}, "bench_diff: --svg needs a file name"},
  };
  for (const Case& c : cases) {
    harness::Outcome r = Diff(c.args);
    EXPECT_EQ(r.status, 2) << c.first_line;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with(c.first_line + "\nusage: bench_diff")) << r.err;
  }
  harness::Outcome help = Diff({"-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("usage: bench_diff [--svg FILE] OLD NEW\n")) << help.out;
}

TEST(CommandLine, ChartThatCannotBeWrittenIsAnError) {
  const std::string same = kReports + "/same_1.txt";
  harness::Outcome r = Diff({"--svg", "/nonexistent-dir/chart.svg", same, same});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("time per op"), std::string::npos);  // the table came first
  EXPECT_EQ(r.err,
            "bench_diff: /nonexistent-dir/chart.svg: cannot create: No such file or directory\n");
}

}  // namespace
