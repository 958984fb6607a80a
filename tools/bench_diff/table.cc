/*
 * Lays the comparison out as plain text. FormatTables fills a grid of cells per table, the heading
 * first and the geometric mean last, and Aligned pads it only once it is complete, since a column
 * is as wide as its widest cell. The flags set while rows are filled run across all tables, so the
 * notes at the end explain just the marks that occurred, once each. The chart labels its groups
 * through the same ChangeText.
 */
#include "tools/bench_diff/table.h"

#include <fmt/format.h>

#include <algorithm>

#include "tools/bench_diff/units.h"

namespace bench_diff {

std::string ChangeText(const Row& row) {
  // Only kChanged goes on to show a percentage. With no default case, a compiler can warn when a
  // new verdict is not handled here.
  switch (row.verdict) {
    case Verdict::kAdded:
      return "added";
    case Verdict::kRemoved:
      return "removed";
    case Verdict::kFewSamples:
      return "~ (n<4)";
    case Verdict::kNoChange:
      return "~";
    case Verdict::kChanged:
      break;
  }
  return FormatChange(row.change);
}

namespace {

enum class Align { kLeft, kRight };

// Columns two blanks apart, each as wide as its widest cell; no trailing blanks.
std::string Aligned(const std::vector<std::vector<std::string>>& cells,
                    const std::vector<Align>& align) {
  // The alignments fix the number of columns: a row with more cells than that would index past the
  // end of both vectors.
  std::vector<std::size_t> widths(align.size(), 0);
  for (const auto& row : cells) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      widths[c] = std::max(widths[c], DisplayWidth(row[c]));
    }
  }
  std::string out;
  for (const auto& row : cells) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      // Both terms count code points, so "±3.1%" takes 5 columns though it has 6 bytes. The width
      // is the maximum over these same cells, so the unsigned subtraction cannot wrap.
      const std::size_t pad = widths[c] - DisplayWidth(row[c]);
      if (c > 0) line += "  ";
      if (align[c] == Align::kRight) line.append(pad, ' ');
      line += row[c];
      if (align[c] == Align::kLeft) line.append(pad, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line;
    out += '\n';
  }
  return out;
}

std::vector<std::string> Side(Metric m, const stats::Summary& s) {
  // Two cells even for an empty side, or the later cells of the row would slip into the wrong
  // columns.
  if (s.count == 0) return {"-", ""};
  return {FormatFigure(m, s.median), FormatSpread(stats::SpreadPercent(s))};
}

}  // namespace

std::string FormatTables(const std::vector<Table>& tables, std::string_view old_name,
                         std::string_view new_name) {
  std::string out = fmt::format("old: {}\nnew: {}\n", old_name, new_name);
  bool any_no_change = false, any_few = false, any_added = false, any_removed = false;
  bool any_zero_left_out = false;
  for (const Table& table : tables) {
    std::vector<std::vector<std::string>> cells;
    // Eight cells, as in each row below, in the geometric mean's row and in the list of alignments
    // passed to Aligned; a new column has to be added to all four.
    cells.push_back({TableTitle(table), "old median", "spread", "new median", "spread", "change",
                     "p-value", "samples"});
    for (const Row& row : table.rows) {
      std::vector<std::string> line = {row.name};
      for (const std::string& cell : Side(table.metric, row.old_summary)) line.push_back(cell);
      for (const std::string& cell : Side(table.metric, row.new_summary)) line.push_back(cell);
      line.push_back(ChangeText(row));
      // A benchmark found on one side only has nothing to be tested against, so its p-value cell
      // stays blank.
      const bool paired = row.verdict != Verdict::kAdded && row.verdict != Verdict::kRemoved;
      line.push_back(paired ? FormatPValue(row.p_value) : "");
      line.push_back(fmt::format("{}+{}", row.old_summary.count, row.new_summary.count));
      cells.push_back(std::move(line));
      any_no_change |= row.verdict == Verdict::kNoChange;
      any_few |= row.verdict == Verdict::kFewSamples;
      any_added |= row.verdict == Verdict::kAdded;
      any_removed |= row.verdict == Verdict::kRemoved;
    }
    if (table.geomean) {
      const GeometricMeanRow& g = *table.geomean;
      cells.push_back({"geomean", FormatFigure(table.metric, g.old_median), "",
                       FormatFigure(table.metric, g.new_median), "", FormatChange(g.change), "",
                       ""});
      any_zero_left_out |= g.used < g.paired;
    }
    out += '\n';
    out += Aligned(cells, {Align::kLeft, Align::kRight, Align::kLeft, Align::kRight, Align::kLeft,
                           Align::kRight, Align::kRight, Align::kRight});
  }

  std::string notes;
  if (any_no_change) {
    // Each label is padded to 9 characters, so that the explanations line up.
    notes += fmt::format("~        no significant change: p > {} (two-sided Mann-Whitney U test)\n",
                         kSignificance);
  }
  if (any_few) {
    // The mark is spelled out both here and in ChangeText, and has to follow kMinSamples if that
    // changes.
    notes += fmt::format("~ (n<4)  fewer than {} samples on a side: too few to claim a change\n",
                         kMinSamples);
  }
  if (any_added) notes += "added    only in the new report\n";
  if (any_removed) notes += "removed  only in the old report\n";
  if (any_zero_left_out) notes += "geomean  leaves out benchmarks whose median is 0 on a side\n";
  if (!notes.empty()) out += '\n' + notes;
  return out;
}

}  // namespace bench_diff
