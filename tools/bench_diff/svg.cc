/*
 * Draws the comparison by appending SVG elements to one string, top to bottom. For each table
 * RenderChart gets an axis from ChooseAxis, draws its tick lines, then lets Bar draw both sides of
 * each row against that same axis, so heights compare within a panel but not between panels.
 * Axis::Position gives a fraction of the plot height; because y grows downwards in SVG, it is
 * subtracted from the panel's bottom. Names, titles and formatted figures pass through EscapeXml
 * before they enter the markup.
 */
#include "tools/bench_diff/svg.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "tools/bench_diff/table.h"
#include "tools/bench_diff/units.h"

namespace bench_diff {

// One pass over the input, so the ampersand that begins a replacement is not escaped a second
// time. Other bytes, those of multi-byte characters included, are copied as they are.
std::string EscapeXml(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// On a log axis from 3 to 6 the value 10000 gives (4 - 3) / 3, about 0.33. Zero and negative
// values have no logarithm and sit at the floor. The division needs high above low, which
// ChooseAxis sees to.
double Axis::Position(double value) const {
  double t = 0;
  if (log) {
    if (value <= 0) return 0;
    t = (std::log10(value) - low) / (high - low);
  } else {
    t = (value - low) / (high - low);
  }
  return std::clamp(t, 0.0, 1.0);
}

namespace {

// 1, 2 or 5 times a power of ten: the tick step for about five intervals.
double NiceStep(double span) {
  // The span must be above 0, as its logarithm is taken. A span of 12 gives raw 2.4 and power 1,
  // so the step is 5; a span of 37 gives raw 7.4, beyond 5, so the step is 10.
  const double raw = span / 5;
  const double power = std::pow(10, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0}) {
    if (m * power >= raw) return m * power;
  }
  return 10 * power;
}

}  // namespace

Axis ChooseAxis(const Table& table) {
  // A low_positive of 0 means no positive sample yet. Every sample counts, not just the medians,
  // so that the whiskers fit on the axis too.
  double high = 0, low_positive = 0;
  for (const Row& row : table.rows) {
    for (const auto* samples : {&row.old_samples, &row.new_samples}) {
      for (double v : *samples) {
        high = std::max(high, v);
        if (v > 0 && (low_positive == 0 || v < low_positive)) low_positive = v;
      }
    }
  }
  Axis axis;
  // The first test also guards the division. Samples from 10 to 1000 stay linear, since the ratio
  // must exceed 100.
  if (low_positive > 0 && high / low_positive > 100) {
    axis.log = true;
    // Sizes in bytes read best at powers of two (1 MiB, 4 MiB); the rest at
    // powers of ten. The axis is kept in decades either way.
    const double base = table.metric == Metric::kBytesPerOp ? 2 : 10;
    // Exponents of the base, rounded outwards to enclose the positive samples: times from 30 to
    // 50000 ns give 1 and 5.
    double low = std::floor(std::log(low_positive) / std::log(base));
    double top = std::ceil(std::log(high) / std::log(base));
    double every = 1;
    // Takes the first step that leaves at most 8 intervals. Bytes from 1500 to 900 MiB have
    // exponents 10 to 30: steps 1 and 2 give 20 and 10 intervals, step 5 gives 6 - 2 = 4, so ticks
    // stand at 2^10, 2^15 and on to 2^30.
    for (double step : {1.0, 2.0, 5.0, 10.0, 20.0, 50.0}) {
      every = step;
      if (std::ceil(top / step) - std::floor(low / step) <= 8) break;
    }
    // Rounded outwards again, to multiples of the step, so that a tick falls on each end of the
    // axis.
    low = std::floor(low / every) * every;
    top = std::ceil(top / every) * every;
    // Position works with decimal logarithms, so exponents of two are converted: 10 becomes about
    // 3.01.
    axis.low = low * std::log10(base);
    axis.high = top * std::log10(base);
    for (double k = low; k <= top + every / 2; k += every) axis.ticks.push_back(std::pow(base, k));
    return axis;
  }
  // With no sample above 0, NiceStep would take the logarithm of 0; the axis runs from 0 to 1
  // instead.
  if (high <= 0) high = 1;
  const double step = NiceStep(high);
  axis.low = 0;
  axis.high = std::ceil(high / step) * step;
  // Half a step of slack keeps the last tick when rounding puts i * step just above the end. A
  // high of 37 gives step 10 and ticks 0 to 40.
  for (int i = 0; i * step <= axis.high + step / 2; ++i) axis.ticks.push_back(i * step);
  return axis;
}

namespace {

// Lengths in SVG user units. Tick labels end 6 short of kLeft, the heading and legend fit in kTop,
// and the two text lines under each group fit in kLabels.
constexpr double kLeft = 96, kRight = 24, kTop = 64;
constexpr double kPanelTitle = 28, kPlot = 200, kLabels = 48, kPanelGap = 24;
constexpr char kOldColour[] = "#9aa7b8", kNewColour[] = "#2f6bd8";

std::string Num(double v) { return fmt::format("{:.1f}", v); }

// The change and, for a pair, its p-value: "+12.3%  p=0.008", "~  p=0.481".
std::string GroupNote(const Row& row) {
  if (row.verdict == Verdict::kAdded || row.verdict == Verdict::kRemoved) return ChangeText(row);
  // FormatPValue may bring its own sign, "<0.001"; the equals sign is added only when it does not.
  const std::string p = FormatPValue(row.p_value);
  return fmt::format("{}  p{}{}", ChangeText(row), p.starts_with("<") ? "" : "=", p);
}

std::string ChangeColour(const Row& row) {
  // The test for a missing ratio comes before the value is read; such a row is grey, like one
  // without a significant change.
  if (row.verdict != Verdict::kChanged || !row.change || *row.change == 0) return "#555555";
  return *row.change > 0 ? "#b03a2e" : "#1e7d45";  // every figure here is a cost
}

void Bar(std::string& svg, Metric metric, const Axis& axis, double centre, double width,
         double bottom, const std::vector<double>& samples, const stats::Summary& s,
         std::string_view side, const char* colour) {
  // An added or removed benchmark has samples on one side only; the other side's place stays
  // blank.
  if (s.count == 0) return;
  auto y = [&](double v) { return bottom - axis.Position(v) * kPlot; };
  const double top = y(s.median);
  svg +=
      fmt::format("<g><title>{}</title>\n",
                  EscapeXml(fmt::format("{}: median {}, min {}, max {} ({} samples)", side,
                                        FormatFigure(metric, s.median), FormatFigure(metric, s.min),
                                        FormatFigure(metric, s.max), samples.size())));
  // Position is clamped to 0..1, so the height cannot be negative, which SVG does not allow.
  svg += fmt::format(R"(<rect x="{}" y="{}" width="{}" height="{}" fill="{}"/>)",
                     Num(centre - width / 2), Num(top), Num(width), Num(bottom - top), colour);
  svg += '\n';
  // The caps reach a quarter of the bar's width to each side, so the whisker's ends are half as
  // wide as the bar.
  const double cap = width / 4;
  svg += fmt::format(
      R"(<path d="M{0} {1}V{2}M{3} {1}H{4}M{3} {2}H{4}" stroke="#222222" stroke-width="1.5" fill="none"/>)",
      Num(centre), Num(y(s.min)), Num(y(s.max)), Num(centre - cap), Num(centre + cap));
  svg += '\n';
  if (axis.log && s.median <= 0) {  // no bar to see: say so at the floor
    svg += fmt::format(R"(<text x="{}" y="{}" text-anchor="middle" font-size="10">0</text>)",
                       Num(centre), Num(bottom - 4));
    svg += '\n';
  }
  svg += "</g>\n";
}

}  // namespace

std::string RenderChart(const std::vector<Table>& tables, std::string_view old_name,
                        std::string_view new_name) {
  // Taken over all tables, so that the panels share one group width and one picture width.
  std::size_t groups = 1, longest = 0;
  for (const Table& t : tables) {
    groups = std::max(groups, t.rows.size());
    for (const Row& r : t.rows) longest = std::max(longest, r.name.size());
  }
  // About 7 units per byte of the longest name, plus 20: a name of 30 bytes gives 230, and three
  // such groups make the picture 96 + 690 + 24 = 810 wide.
  const double group_width = std::max(120.0, 7.0 * static_cast<double>(longest) + 20);
  const double width = std::max(520.0, kLeft + group_width * static_cast<double>(groups) + kRight);
  const double panel_height = kPanelTitle + kPlot + kLabels + kPanelGap;
  const double height = kTop + panel_height * static_cast<double>(tables.size());

  std::string svg = fmt::format(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="{0}" height="{1}" viewBox="0 0 {0} {1}" )"
      R"(font-family="sans-serif" font-size="12">)"
      "\n",
      Num(width), Num(height));
  // SVG paints in document order, so the background has to come first; likewise each panel's grid
  // lines come before its bars.
  svg += fmt::format(R"(<rect width="100%" height="100%" fill="#ffffff"/>)"
                     "\n");
  svg += R"(<text x="16" y="24" font-size="15" font-weight="bold">Benchmark comparison</text>)"
         "\n";
  svg += fmt::format(
      R"(<rect x="16" y="36" width="12" height="12" fill="{}"/><text x="34" y="46">old: {}</text>)"
      "\n",
      kOldColour, EscapeXml(old_name));
  svg += fmt::format(
      R"(<rect x="{0}" y="36" width="12" height="12" fill="{1}"/><text x="{2}" y="46">new: {3}</text>)"
      "\n",
      Num(width / 2), kNewColour, Num(width / 2 + 18), EscapeXml(new_name));

  double panel_top = kTop;
  for (const Table& table : tables) {
    const Axis axis = ChooseAxis(table);
    const double plot_top = panel_top + kPanelTitle;
    const double bottom = plot_top + kPlot;
    svg += fmt::format(R"(<text x="16" y="{}" font-weight="bold">{}{}</text>)"
                       "\n",
                       Num(panel_top + 16), EscapeXml(TableTitle(table)),
                       axis.log ? " (log scale)" : "");
    for (double tick : axis.ticks) {
      const double y = bottom - axis.Position(tick) * kPlot;
      svg += fmt::format(R"(<line x1="{0}" y1="{1}" x2="{2}" y2="{1}" stroke="#e2e2e2"/>)"
                         R"(<text x="{3}" y="{4}" text-anchor="end">{5}</text>)"
                         "\n",
                         Num(kLeft), Num(y), Num(width - kRight), Num(kLeft - 6), Num(y + 4),
                         EscapeXml(FormatFigure(table.metric, tick)));
    }
    svg += fmt::format(R"(<line x1="{0}" y1="{1}" x2="{0}" y2="{2}" stroke="#888888"/>)"
                       R"(<line x1="{0}" y1="{2}" x2="{3}" y2="{2}" stroke="#888888"/>)"
                       "\n",
                       Num(kLeft), Num(plot_top), Num(bottom), Num(width - kRight));
    // The narrowest group, 120, gets bars of 33.6. Two bars at the cap of 36 and the gap of 6
    // between them take 78, so a pair stays within its group.
    const double bar_width = std::min(36.0, group_width * 0.28);
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
      const Row& row = table.rows[i];
      const double centre = kLeft + group_width * (static_cast<double>(i) + 0.5);
      Bar(svg, table.metric, axis, centre - bar_width / 2 - 3, bar_width, bottom, row.old_samples,
          row.old_summary, "old", kOldColour);
      Bar(svg, table.metric, axis, centre + bar_width / 2 + 3, bar_width, bottom, row.new_samples,
          row.new_summary, "new", kNewColour);
      svg += fmt::format(R"(<text x="{}" y="{}" text-anchor="middle">{}</text>)"
                         "\n",
                         Num(centre), Num(bottom + 18), EscapeXml(row.name));
      svg +=
          fmt::format(R"(<text x="{}" y="{}" text-anchor="middle" fill="{}">{}</text>)"
                      "\n",
                      Num(centre), Num(bottom + 34), ChangeColour(row), EscapeXml(GroupNote(row)));
    }
    panel_top += panel_height;
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace bench_diff
