// Pairing two reports benchmark by benchmark, one table per figure: medians,
// the change between them and whether it stands out from the noise.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/bench_diff/rank_sum.h"
#include "tools/bench_diff/report.h"
#include "tools/stats/stats.h"

namespace bench_diff {

// A change counts when the test's p-value is at most this.
inline constexpr double kSignificance = 0.05;
// With fewer samples on a side no change is claimed, whatever p says.
inline constexpr std::size_t kMinSamples = 4;

enum class Verdict {
  kChanged,     // p <= kSignificance
  kNoChange,    // p > kSignificance
  kFewSamples,  // a side has fewer than kMinSamples
  kAdded,       // only in the new report
  kRemoved,     // only in the old report
};

struct Row {
  std::string name;
  std::vector<double> old_samples, new_samples;
  stats::Summary old_summary, new_summary;  // count 0 for a missing side
  Verdict verdict = Verdict::kNoChange;
  double p_value = 1;            // both sides present only
  std::optional<double> change;  // (new - old) / old; none when old is 0 and new is not
};

struct GeometricMeanRow {
  double old_median = 0, new_median = 0;
  double change = 0;       // new / old - 1
  std::size_t used = 0;    // benchmarks on both sides with both medians above 0
  std::size_t paired = 0;  // benchmarks on both sides
};

struct Table {
  Metric metric;
  std::vector<Row> rows;
  std::optional<GeometricMeanRow> geomean;  // none when no benchmark could enter it
  std::string unit = {};                    // kOther: the unit the table compares
};

// The table's heading: "time per op", ..., or a further figure's unit.
std::string TableTitle(const Table& table);

Row CompareSamples(std::string name, const std::vector<double>* old_samples,
                   const std::vector<double>* new_samples);

// The time table always; the memory tables when both reports carry them; then
// a table per further unit (MB/s, a routine's own) that both reports carry.
// Benchmarks come in the old report's order, then those only in the new one.
std::vector<Table> Compare(const Report& old_report, const Report& new_report);

}  // namespace bench_diff
