// How figures read for a person: a value in the unit that suits its size,
// a change as a signed percentage, a p-value to three places.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tools/bench_diff/report.h"

namespace bench_diff {

// "time per op", "bytes per op", "allocations per op"; empty for a further
// unit, whose table is headed by the unit itself (TableTitle).
std::string_view MetricTitle(Metric m);

// Four significant digits with a scaled unit: 0.2514 ns, 2.398 ms, 180.7 MiB, 9988, 123.4k;
// a further unit's figure without one: 92.59.
std::string FormatFigure(Metric m, double value);

// "±3.1%" below 10%, "±12%" from there; "±inf%" for an infinite spread.
std::string FormatSpread(double percent);

// "+12.3%", "-4.0%", "+0.0%"; "+inf%" when there is no ratio (the old value was 0).
std::string FormatChange(std::optional<double> fraction);

// "0.481", "<0.001".
std::string FormatPValue(double p);

// Width on a terminal: code points, not bytes (for "±" and "µ").
std::size_t DisplayWidth(std::string_view text);

}  // namespace bench_diff
