/*
 * Turns figures into the text that the tables and the chart share. FormatFigure chooses a list of
 * scales by metric, and Scaled picks the unit from it and rounds. Units and signs such as "µ" and
 * "±" take more than one byte, so text made here is to be aligned by DisplayWidth rather than by
 * its size.
 */
#include "tools/bench_diff/units.h"

#include <fmt/format.h>

#include <cmath>

namespace bench_diff {

std::string_view MetricTitle(Metric m) {
  switch (m) {
    case Metric::kBytesPerOp:
      return "bytes per op";
    case Metric::kAllocsPerOp:
      return "allocations per op";
    case Metric::kOther:
      return "";
    case Metric::kNsPerOp:
      break;
  }
  return "time per op";
}

namespace {

struct Scale {
  double from;  // the smallest magnitude shown in this unit
  double factor;
  std::string_view unit;
};

std::string Scaled(double value, std::initializer_list<Scale> scales) {
  // The list must not be empty and must ascend, because the last scale that fits wins; the first
  // serves when none does.
  const Scale* pick = scales.begin();
  for (const Scale& s : scales) {
    if (std::fabs(value) >= s.from) pick = &s;
  }
  // The unit is settled before rounding, so 999999 ns reads "1000 µs", not "1 ms".
  const double v = value / pick->factor;
  // Four significant digits, and whole numbers of four digits or more whole.
  std::string digits = std::fabs(v) >= 1000 ? fmt::format("{:.0f}", v) : fmt::format("{:.4g}", v);
  return digits + std::string(pick->unit);
}

}  // namespace

std::string FormatFigure(Metric m, double value) {
  switch (m) {
    case Metric::kBytesPerOp:
      return Scaled(value, {{0, 1, " B"},
                            {1 << 10, 1 << 10, " KiB"},
                            {1 << 20, 1 << 20, " MiB"},
                            {1 << 30, 1 << 30, " GiB"}});
    case Metric::kAllocsPerOp:
      // Counts stay whole up to 99999; 123400 becomes "123.4k".
      return Scaled(value, {{0, 1, ""}, {1e5, 1e3, "k"}, {1e8, 1e6, "M"}});
    case Metric::kOther:
      // The table's heading names the unit; its scale is the routine's.
      return Scaled(value, {{0, 1, ""}});
    case Metric::kNsPerOp:
      break;
  }
  return Scaled(value, {{0, 1, " ns"}, {1e3, 1e3, " µs"}, {1e6, 1e6, " ms"}, {1e9, 1e9, " s"}});
}

std::string FormatSpread(double percent) {
  if (std::isinf(percent)) return "±inf%";
  if (percent == 0) return "±0%";
  // The limit is 9.95 rather than 10 because 9.96 would round to "10.0" at one decimal; it reads
  // "±10%" instead.
  if (percent < 9.95) return fmt::format("±{:.1f}%", percent);
  return fmt::format("±{:.0f}%", percent);
}

std::string FormatChange(std::optional<double> fraction) {
  if (!fraction) return "+inf%";
  return fmt::format("{:+.1f}%", *fraction * 100);
}

std::string FormatPValue(double p) {
  // Anything smaller would round to "0.000" at three places.
  if (p < 0.0005) return "<0.001";
  return fmt::format("{:.3f}", p);
}

std::size_t DisplayWidth(std::string_view text) {
  std::size_t width = 0;
  // In UTF-8 every byte of a character after its first has the bits 10 on top; counting the other
  // bytes counts code points.
  for (char c : text) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return width;
}

}  // namespace bench_diff
