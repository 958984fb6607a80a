// The comparison as a picture: a standalone SVG document, one panel per
// figure, one group per benchmark with the old and the new bar side by side.
// Each bar stands at the median; its whisker runs from the minimum to the
// maximum. A panel whose values span more than two decades has a log axis.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/bench_diff/compare.h"

namespace bench_diff {

struct Axis {
  bool log = false;
  double low = 0, high = 1;  // linear: the values; log: their decimal logarithms
  std::vector<double> ticks;
  double Position(double value) const;  // 0 at low, 1 at high, clamped
};

// The axis that holds every sample of the table's rows.
Axis ChooseAxis(const Table& table);

std::string RenderChart(const std::vector<Table>& tables, std::string_view old_name,
                        std::string_view new_name);

// Text made safe for SVG character data and attribute values.
std::string EscapeXml(std::string_view text);

}  // namespace bench_diff
