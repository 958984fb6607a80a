/*
 * Prints the comparison table on standard output from the records of all rounds. PrintReport
 * drives it: it writes the heading, then each routine's rows through PrintSeries, then the ratios
 * through PrintRatio. The helpers pull one figure of one series out of the records as a column and
 * reduce it to its median, lowest and highest value. Samples are indexed by series and
 * counts_equal by group, so the records must come from the same layout that is passed in.
 */
#include "bench/report.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "bench/rounds.h"
#include "runner/platform/process/cpu_info.h"
#include "tools/stats/stats.h"

namespace bench {
namespace {

using stats::Summarize;
using stats::Summary;

constexpr const char* kRowFormat = "%-48s %12s %19s %7s %11s %10s  %s\n";
constexpr const char* kRatioFormat = "  %-62s %7s  %-13s %7s  %-12s %-6s%s\n";

// `format` must hold exactly one conversion, for a double; it may carry text around it, as the row
// labels do. A result over 63 characters is cut.
std::string Format(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// printf, less the padding that an empty last column leaves at the line's end.
template <typename... Args>
void PrintLine(const char* format, Args... args) {
  // Output past 511 characters is cut. The loop below strips the format's own newline along with
  // the padding, and the printf puts one back.
  char line[512];
  std::snprintf(line, sizeof line, format, args...);
  std::string text = line;
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
  std::printf("%s\n", text.c_str());
}

// Two decimals below 100 ns and none from there on: 3.14159 prints as 3.14 and 12345.6 as 12346.
std::string Figure(double ns) { return Format(ns < 100 ? "%.2f" : "%.0f", ns); }

// The cast drops any fraction, so the equality holds for whole numbers only: 3 prints as 3, and
// 2.5 as 2.50.
std::string Count(double v) {
  return Format(v == static_cast<double>(static_cast<int64_t>(v)) ? "%.0f" : "%.2f", v);
}

// With one round there is no spread to show.
std::string Spread(const Summary& s, size_t rounds) {
  return rounds < 2 ? "-" : Format("%.1f%%", stats::SpreadPercent(s));
}

// One field of one series over all rounds.
std::vector<double> Column(const std::vector<RoundRecord>& rounds, size_t series,
                           double Sample::*field) {
  std::vector<double> v;
  for (const RoundRecord& r : rounds) v.push_back(r.samples[series].*field);
  return v;
}

std::string Label(const Series& s) {
  switch (s.kind) {
    case SeriesKind::kOurs:
      return Format("ours (our runner, %gs target)", kRoutineSeconds);
    case SeriesKind::kGoogleBenchmark:
      return Format("Google Benchmark (same routine, %gs min)", kRoutineSeconds);
    case SeriesKind::kIndependentCount:
      return "independent count of ours' final call";
    case SeriesKind::kPeer:
    case SeriesKind::kFloor:
      break;
  }
  // Only peers and floors reach this line, and Layout::Build sets `loop` for both.
  return std::string(s.loop->label);
}

std::string CycleSource(const std::vector<RoundRecord>& rounds) {
  size_t counted = 0;
  for (const RoundRecord& r : rounds) counted += r.cycle_counter ? 1 : 0;
  // PrintReport turns away an empty list of rounds, so equality here means that every round read
  // the counter. If only some did, the median mixes both sources and the note says so, as in
  // `cycle counter in 3/5 rounds`.
  if (counted == rounds.size()) return "cycle counter";
  if (counted == 0) return "calibrated";
  return "cycle counter in " + std::to_string(counted) + "/" + std::to_string(rounds.size()) +
         " rounds";
}

std::string Note(const Layout& layout, size_t series, const std::vector<RoundRecord>& rounds) {
  const Series& s = layout.series()[series];
  // A peer or floor brings its own pass loop and ours takes the routine's. The Google Benchmark
  // row runs the same routine but shows no cycles.
  PassLoop passes = s.loop != nullptr             ? s.loop->passes
                    : s.kind == SeriesKind::kOurs ? layout.groups()[s.routine].routine->passes
                                                  : nullptr;
  std::vector<std::string> parts;
  if (passes != nullptr) {
    parts.push_back(
        Format("%.2f cycles/op", Summarize(Column(rounds, series, &Sample::cycles_per_op)).median) +
        " (" + CycleSource(rounds) + ")");
  }
  if (s.loop != nullptr && s.loop->bytes_copied != nullptr) {
    const double mb = static_cast<double>(s.loop->bytes_copied()) / 1e6;
    const double ns = Summarize(Column(rounds, series, &Sample::ns_per_op)).median;
    // Bytes per nanosecond equal GB per second: 20 MB in 2,000,000 ns is 20e6 / 2e6 = 10 GB/s.
    parts.push_back(Format("%.1f MB copied/op, ", mb) + Format("%.1f GB/s", mb * 1e6 / ns));
  }
  if (s.loop != nullptr && !s.loop->remark.empty()) parts.emplace_back(s.loop->remark);
  std::string note;
  for (const std::string& p : parts) note += (note.empty() ? "" : "; ") + p;
  return note;
}

void PrintSeries(const Layout& layout, size_t series, const std::vector<RoundRecord>& rounds,
                 size_t group) {
  const Series& s = layout.series()[series];
  const std::string label = "  " + Label(s);
  const std::string bytes = Count(Summarize(Column(rounds, series, &Sample::bytes_per_op)).median);
  const std::string allocs =
      Count(Summarize(Column(rounds, series, &Sample::allocs_per_op)).median);
  // An independent count has no time, so its time columns stay blank and the note gives the number
  // of rounds in which it matched ours.
  if (!s.timed()) {
    size_t equal = 0;
    for (const RoundRecord& r : rounds) equal += r.counts_equal[group] ? 1 : 0;
    std::string note =
        "equals ours in " + std::to_string(equal) + "/" + std::to_string(rounds.size()) + " rounds";
    PrintLine(kRowFormat, label.c_str(), "", "", "", bytes.c_str(), allocs.c_str(), note.c_str());
    return;
  }
  Summary ns = Summarize(Column(rounds, series, &Sample::ns_per_op));
  std::string range = Figure(ns.min) + "-" + Figure(ns.max);
  PrintLine(kRowFormat, label.c_str(), Figure(ns.median).c_str(), range.c_str(),
            Spread(ns, rounds.size()).c_str(), bytes.c_str(), allocs.c_str(),
            Note(layout, series, rounds).c_str());
}

// The peer of the group with the lowest median ns/op over all rounds.
size_t BestPeer(const Group& g, const std::vector<RoundRecord>& rounds) {
  // front() needs a peer in the group, which ResolveRatios has checked. The choice is made once
  // over all rounds, so each round's ratio has the same row below the line; on a tie the strict <
  // keeps the earlier peer.
  size_t best = g.peers.front();
  double best_median = 0;
  for (size_t i = 0; i < g.peers.size(); i++) {
    double m = Summarize(Column(rounds, g.peers[i], &Sample::ns_per_op)).median;
    if (i == 0 || m < best_median) {
      best = g.peers[i];
      best_median = m;
    }
  }
  return best;
}

void PrintRatio(const Layout& layout, const ResolvedRatio& ratio,
                const std::vector<RoundRecord>& rounds) {
  std::string name(ratio.row->name);
  size_t denominator;
  if (ratio.denominator) {
    denominator = *ratio.denominator;
  } else {
    const Series& numerator = layout.series()[ratio.numerator];
    denominator = BestPeer(layout.groups()[numerator.routine], rounds);
    name += " (" + layout.series()[denominator].key + ")";
  }
  std::vector<double> clock, processor;
  // Dividing within a round lets a slowdown that hits both rows alike cancel out. The median of
  // these ratios can differ from the ratio of the medians: 10, 20, 30 over 10, 5, 20 gives 1, 4
  // and 1.5, so 1.5, while the medians give 20 / 10 = 2.
  for (const RoundRecord& r : rounds) {
    const Sample& a = r.samples[ratio.numerator];
    const Sample& b = r.samples[denominator];
    clock.push_back(a.ns_per_op / b.ns_per_op);
    processor.push_back(a.cpu_ns_per_op / b.cpu_ns_per_op);
  }
  Summary s = Summarize(clock);
  const Goal& goal = ratio.row->goal;
  // The verdict rests on clock time alone; the processor-time ratio is printed beside it for
  // comparison. A goal that is only context gets no verdict.
  const char* verdict = goal.IsContext() ? "" : goal.Met(s.median) ? "met" : "MISSED";
  std::string range = Format("%.3f", s.min) + "-" + Format("%.3f", s.max);
  std::string twin = Format("  (processor time: %.3f)", Summarize(processor).median);
  PrintLine(kRatioFormat, name.c_str(), Format("%.3f", s.median).c_str(), range.c_str(),
            Spread(s, rounds.size()).c_str(), goal.Text().c_str(), verdict, twin.c_str());
}

}  // namespace

bool PrintReport(const Layout& layout, const std::vector<ResolvedRatio>& ratios,
                 const std::vector<RoundRecord>& rounds, Tally google_benchmark_own) {
  // Every figure and every ratio is a median over the rounds, and a median of
  // nothing is no figure.
  if (rounds.empty()) {
    std::fprintf(stderr, "bench_compare: no rounds to report\n");
    return false;
  }
  std::string brand = runner::platform::CpuBrand();
  while (!brand.empty() && brand.back() == ' ') brand.pop_back();
  std::vector<double> rates;
  for (const RoundRecord& r : rounds) rates.push_back(r.cycles_per_ns);
  std::printf("\nbench_compare: %zu alternating rounds; %s, %u processors, ~%.2f GHz (%s)\n",
              rounds.size(), brand.empty() ? "unknown processor" : brand.c_str(),
              std::thread::hardware_concurrency(), Summarize(rates).median,
              "calibrated chain of dependent adds");
  std::printf(
      "figures are medians over the rounds; range is the lowest and highest seen, and spread is\n"
      "the larger distance from the median to either, as a percentage of the median: every\n"
      "round lies within median +/- spread, and a difference smaller than the spreads is noise\n");
  std::printf(
      "Google Benchmark's memory pass allocates %llu block%s, %llu B of its own; taken off its "
      "figures\n\n",
      static_cast<unsigned long long>(google_benchmark_own.allocations),
      google_benchmark_own.allocations == 1 ? "" : "s",
      static_cast<unsigned long long>(google_benchmark_own.bytes));

  PrintLine(kRowFormat, "routine, loop or floor", "ns/op", "range", "spread", "B/op", "allocs/op",
            "note");
  for (size_t gi = 0; gi < layout.groups().size(); gi++) {
    const Group& g = layout.groups()[gi];
    std::printf("%s\n", std::string(g.routine->key).c_str());
    // Series were laid out in print order, so picking out one group's rows from the full list
    // keeps that order.
    for (size_t i = 0; i < layout.series().size(); i++) {
      if (layout.series()[i].routine == gi) PrintSeries(layout, i, rounds, gi);
    }
  }

  std::printf("\n");
  PrintLine(kRatioFormat, "ratio (median of per-round ratios)", "median", "range", "spread", "goal",
            "verdict", "");
  for (const ResolvedRatio& r : ratios) PrintRatio(layout, r, rounds);
  bool all_equal = true;
  for (const RoundRecord& r : rounds) {
    // Equality was recorded round by round, so a single mismatch prints DIFFER even where the
    // medians in the table agree.
    all_equal = all_equal && std::all_of(r.counts_equal.begin(), r.counts_equal.end(),
                                         [](bool equal) { return equal; });
  }
  PrintLine(kRatioFormat, "B/op, allocs/op: ours = independent count",
            all_equal ? "equal" : "DIFFER", "", "", "equal", all_equal ? "met" : "MISSED", "");
  // True means that the report was printed. A MISSED verdict or a DIFFER does not change it, nor
  // the exit status that main derives from it.
  return true;
}

}  // namespace bench
