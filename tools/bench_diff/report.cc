/*
 * Gathers the figures of a benchmark report under each benchmark's name and answers lookups over
 * them. ParseReport cuts the text into lines, hands each to the report reader and appends the
 * figures of a result line to the entry of its name, so repeated runs of a benchmark become its
 * samples. The pointers that Find and OfUnit return lead into the report itself and last only
 * while it is neither changed nor destroyed.
 */
#include "tools/bench_diff/report.h"

#include <algorithm>

#include "tools/report_reader/report_reader.h"

namespace bench_diff {

const std::vector<double>& BenchmarkSamples::Of(Metric m) const {
  switch (m) {
    case Metric::kBytesPerOp:
      return bytes_per_op;
    case Metric::kAllocsPerOp:
      return allocs_per_op;
    case Metric::kOther: {
      // Of returns a reference, so the empty answer must outlive the call. Has(kOther) is
      // therefore false even when further units exist; OtherUnits tells of those.
      static const std::vector<double> none;
      return none;
    }
    case Metric::kNsPerOp:
      break;
  }
  return ns_per_op;
}

const std::vector<double>* BenchmarkSamples::OfUnit(std::string_view unit) const {
  for (const auto& [u, samples] : other) {
    if (u == unit) return &samples;
  }
  return nullptr;
}

std::vector<std::string> Report::OtherUnits() const {
  std::vector<std::string> units;
  for (const BenchmarkSamples& b : benchmarks) {
    for (const auto& [unit, samples] : b.other) {
      if (std::find(units.begin(), units.end(), unit) == units.end()) units.push_back(unit);
    }
  }
  return units;
}

const BenchmarkSamples* Report::Find(std::string_view name) const {
  for (const BenchmarkSamples& b : benchmarks) {
    if (b.name == name) return &b;
  }
  return nullptr;
}

bool Report::Has(Metric m) const {
  for (const BenchmarkSamples& b : benchmarks) {
    if (!b.Of(m).empty()) return true;
  }
  return false;
}

ParsedReport ParseReport(std::string_view text) {
  ParsedReport parsed;
  std::size_t line_number = 0;
  std::size_t results = 0;
  while (!text.empty()) {
    ++line_number;
    std::size_t end = text.find('\n');
    const bool has_end = end != std::string_view::npos;
    std::string_view line = text.substr(0, end);
    // Without a newline the whole rest is consumed: npos + 1 wraps to 0, which would remove
    // nothing and loop forever.
    text.remove_prefix(has_end ? end + 1 : text.size());
    if (line.ends_with('\r')) line.remove_suffix(1);

    report_reader::ReadLineResult r = report_reader::ReadLine(line, has_end);
    if (r.error) {
      parsed.error = ReportError{line_number, std::move(r.error->message)};
      // The benchmarks read so far stay in the report, so a caller has to look at the error first.
      return parsed;
    }
    if (r.line.kind != report_reader::LineKind::kBenchmarkResult) continue;
    ++results;
    std::string_view name = r.line.name;
    // Looked up anew for each line, since adding a benchmark can move the entries and leave an
    // older pointer dangling.
    BenchmarkSamples* samples = nullptr;
    for (BenchmarkSamples& b : parsed.report.benchmarks) {
      if (b.name == name) samples = &b;
    }
    if (samples == nullptr) {
      parsed.report.benchmarks.push_back({std::string(name), {}, {}, {}, {}});
      samples = &parsed.report.benchmarks.back();
    }
    samples->ns_per_op.push_back(r.line.ns_per_op);
    // A line may lack these columns, so the vectors can differ in length and equal indexes need
    // not mean the same run.
    if (r.line.bytes_per_op) samples->bytes_per_op.push_back(*r.line.bytes_per_op);
    if (r.line.allocs_per_op) samples->allocs_per_op.push_back(*r.line.allocs_per_op);
    for (const report_reader::Figure& f : r.line.other_figures) {
      auto unit = std::find_if(samples->other.begin(), samples->other.end(),
                               [&](const auto& u) { return u.first == f.unit; });
      if (unit == samples->other.end()) {
        samples->other.emplace_back(std::string(f.unit), std::vector<double>{});
        // The insertion may reallocate and invalidate the iterator, so it is taken again.
        unit = samples->other.end() - 1;
      }
      unit->second.push_back(f.value);
    }
  }
  if (results == 0) {
    parsed.error = ReportError{0, "no benchmark result lines (was it run with -test.bench?)"};
  }
  return parsed;
}

}  // namespace bench_diff
