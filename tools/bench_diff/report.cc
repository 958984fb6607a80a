#include "tools/bench_diff/report.h"

#include "tools/report_reader/report_reader.h"

namespace bench_diff {

const std::vector<double>& BenchmarkSamples::Of(Metric m) const {
  switch (m) {
    case Metric::kBytesPerOp:
      return bytes_per_op;
    case Metric::kAllocsPerOp:
      return allocs_per_op;
    case Metric::kNsPerOp:
      break;
  }
  return ns_per_op;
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
    text.remove_prefix(has_end ? end + 1 : text.size());
    if (line.ends_with('\r')) line.remove_suffix(1);

    report_reader::ReadLineResult r = report_reader::ReadLine(line, has_end);
    if (r.error) {
      parsed.error = ReportError{line_number, std::move(r.error->message)};
      return parsed;
    }
    if (r.line.kind != report_reader::LineKind::kBenchmarkResult) continue;
    ++results;
    std::string_view name = r.line.name;
    BenchmarkSamples* samples = nullptr;
    for (BenchmarkSamples& b : parsed.report.benchmarks) {
      if (b.name == name) samples = &b;
    }
    if (samples == nullptr) {
      parsed.report.benchmarks.push_back({std::string(name), {}, {}, {}});
      samples = &parsed.report.benchmarks.back();
    }
    samples->ns_per_op.push_back(r.line.ns_per_op);
    if (r.line.bytes_per_op) samples->bytes_per_op.push_back(*r.line.bytes_per_op);
    if (r.line.allocs_per_op) samples->allocs_per_op.push_back(*r.line.allocs_per_op);
  }
  if (results == 0) {
    parsed.error = ReportError{0, "no benchmark result lines (was it run with -test.bench?)"};
  }
  return parsed;
}

}  // namespace bench_diff
