// A report read by tools/report_reader, written for CI: as JUnit XML, the
// results that test dashboards show, and as a JSON list of benchmark figures,
// which benchmark-tracking tools chart from run to run.
#pragma once

#include <string>
#include <string_view>

#include "tools/report_reader/report_reader.h"

namespace report_export {

// The package path for a report that names none (a run without benchmarks
// prints no "pkg:" line).
struct Naming {
  std::string default_package = "unnamed";
};

// One <testsuite> per package, one <testcase> per test result line and per
// benchmark measurement or failure. A child test is a case of its own beside
// its parent, named by its full name ("Parent/child"), the name that selects
// it to run again: every dashboard lists flat cases by name, and nesting the
// parent into the class name would split one package's cases over classes.
// A failed parent without messages of its own names its failed children. The
// messages of a test that passed or was skipped (logs, the skip's reason) are
// its output. Benchmark measurements are test cases
// rather than properties: every dashboard lists test cases with their times,
// while properties are kept by few and shown by fewer. A measurement's case
// carries its result line as its output, and as its time the final call's
// (N times ns/op).
std::string FormatJunit(const report_reader::Report& report, const Naming& naming);

// Which figures a benchmark JSON holds: a tracker charts each file in one
// direction, so figures that are better when smaller (time, memory, a
// routine's own per-op figures) and those better when larger (anything per
// second: throughput, items/s) go to different files.
enum class Better { kSmaller, kBigger };

// Whether a figure of `unit` is better when larger: it counts per second.
bool BiggerIsBetter(std::string_view unit);

// A JSON array with one {"name", "unit", "value", "extra"} object per figure
// of each measurement that is better in the direction asked for. Smaller: ns/op
// under the benchmark's name, and B/op and allocs/op, when the line has them,
// under the name followed by " - B/op" and " - allocs/op", so that every
// series has one unit; then the other figures per op as " - UNIT". Bigger:
// MB/s and every other per-second figure, each as " - UNIT". "extra" holds the
// package path and the iteration count.
std::string FormatBenchmarkJson(const report_reader::Report& report, const Naming& naming,
                                Better better = Better::kSmaller);

}  // namespace report_export
