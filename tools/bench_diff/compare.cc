/*
 * Matches the benchmarks of two reports by name and builds one table per figure. Compare gathers
 * the names, then for each figure looks up the samples on either side and hands them to
 * CompareSamples, which fills a row with summaries, change, p-value and verdict. MeanOfChanges
 * then works from the finished rows, relying on their verdicts and medians, to fill the table's
 * geometric mean. The reports are only read, and a row holds its own copy of the samples.
 */
#include "tools/bench_diff/compare.h"

#include <algorithm>

#include "tools/bench_diff/units.h"

namespace bench_diff {

Row CompareSamples(std::string name, const std::vector<double>* old_samples,
                   const std::vector<double>* new_samples) {
  Row row;
  row.name = std::move(name);
  if (old_samples != nullptr) row.old_samples = *old_samples;
  if (new_samples != nullptr) row.new_samples = *new_samples;
  row.old_summary = stats::Summarize(row.old_samples);
  row.new_summary = stats::Summarize(row.new_samples);
  // A null pointer and an empty vector both mean a missing side. The row then keeps its defaults,
  // p-value 1 and no change.
  if (row.old_samples.empty()) {
    row.verdict = Verdict::kAdded;
    return row;
  }
  if (row.new_samples.empty()) {
    row.verdict = Verdict::kRemoved;
    return row;
  }
  const double before = row.old_summary.median;
  const double after = row.new_summary.median;
  // A median going from 200 to 150 gives -0.25. From 0 to anything else the change stays unset, as
  // there is nothing to divide by.
  if (before != 0) {
    row.change = (after - before) / before;
  } else if (after == 0) {
    row.change = 0;
  }
  row.p_value = MannWhitneyPValue(row.old_samples, row.new_samples);
  // Four fully separated samples a side give p = 2/70, about 0.03; three a side give 2/20 = 0.1 at
  // best. The p-value stays in the row even when the verdict is withheld.
  if (row.old_samples.size() < kMinSamples || row.new_samples.size() < kMinSamples) {
    row.verdict = Verdict::kFewSamples;
  } else {
    row.verdict = row.p_value <= kSignificance ? Verdict::kChanged : Verdict::kNoChange;
  }
  return row;
}

namespace {

std::optional<GeometricMeanRow> MeanOfChanges(const std::vector<Row>& rows) {
  GeometricMeanRow g;
  std::vector<double> olds, news, ratios;
  for (const Row& r : rows) {
    if (r.verdict == Verdict::kAdded || r.verdict == Verdict::kRemoved) continue;
    // Counted before the zero test, so paired minus used is how many benchmarks the mean leaves
    // out.
    ++g.paired;
    // A zero median has no logarithm: such a benchmark cannot enter the mean.
    if (r.old_summary.median <= 0 || r.new_summary.median <= 0) continue;
    olds.push_back(r.old_summary.median);
    news.push_back(r.new_summary.median);
    ratios.push_back(r.new_summary.median / r.old_summary.median);
  }
  g.used = ratios.size();
  if (g.used == 0) return std::nullopt;
  g.old_median = stats::GeometricMean(olds);
  g.new_median = stats::GeometricMean(news);
  // Ratios of 2 and 0.5 have a geometric mean of 1, so a doubling and a halving cancel to a change
  // of 0.
  g.change = stats::GeometricMean(ratios) - 1;
  return g;
}

}  // namespace

std::string TableTitle(const Table& table) {
  return table.metric == Metric::kOther ? table.unit : std::string(MetricTitle(table.metric));
}

std::vector<Table> Compare(const Report& old_report, const Report& new_report) {
  std::vector<std::string> names;
  for (const BenchmarkSamples& b : old_report.benchmarks) names.push_back(b.name);
  for (const BenchmarkSamples& b : new_report.benchmarks) {
    if (old_report.Find(b.name) == nullptr) names.push_back(b.name);
  }

  std::vector<Table> tables;
  // A row per benchmark that has samples of the figure on either side.
  const auto make_table = [&](Table table, auto samples_of) {
    for (const std::string& name : names) {
      const BenchmarkSamples* before = old_report.Find(name);
      const BenchmarkSamples* after = new_report.Find(name);
      const std::vector<double>* old_samples = before ? samples_of(*before) : nullptr;
      const std::vector<double>* new_samples = after ? samples_of(*after) : nullptr;
      // An empty list counts as absent, so a benchmark named in both reports can still be added or
      // removed in one table.
      if (old_samples && old_samples->empty()) old_samples = nullptr;
      if (new_samples && new_samples->empty()) new_samples = nullptr;
      if (!old_samples && !new_samples) continue;
      table.rows.push_back(CompareSamples(name, old_samples, new_samples));
    }
    table.geomean = MeanOfChanges(table.rows);
    tables.push_back(std::move(table));
  };
  for (Metric metric : kMetrics) {
    // Time is on every result line; memory only with the memory columns on.
    if (metric != Metric::kNsPerOp && !(old_report.Has(metric) && new_report.Has(metric))) {
      continue;
    }
    make_table(Table{metric, {}, std::nullopt},
               [metric](const BenchmarkSamples& b) { return &b.Of(metric); });
  }
  // A further unit, as memory is, only when both reports carry it: one side
  // alone has nothing to compare with.
  const std::vector<std::string> new_units = new_report.OtherUnits();
  for (const std::string& unit : old_report.OtherUnits()) {
    if (std::find(new_units.begin(), new_units.end(), unit) == new_units.end()) continue;
    make_table(Table{Metric::kOther, {}, std::nullopt, unit},
               [&unit](const BenchmarkSamples& b) { return b.OfUnit(unit); });
  }
  return tables;
}

}  // namespace bench_diff
