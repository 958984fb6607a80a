// Reading a benchmark report: the figures of every result line, by benchmark
// name. Everything that is not a result line (the header, test lines, PASS)
// is passed over.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bench_diff {

// The figures a result line can carry, in the order the tables show them;
// kOther is any further unit (throughput, MB/s, or one the routine reported
// itself), a table of its own per unit after the standard ones.
enum class Metric { kNsPerOp, kBytesPerOp, kAllocsPerOp, kOther };
inline constexpr Metric kMetrics[] = {Metric::kNsPerOp, Metric::kBytesPerOp, Metric::kAllocsPerOp};

// One benchmark name (with its processor suffix) and a sample per result line.
struct BenchmarkSamples {
  std::string name;
  std::vector<double> ns_per_op;
  std::vector<double> bytes_per_op;  // only from lines with the memory columns
  std::vector<double> allocs_per_op;
  // Every further unit, in the order the lines first show it, with a sample
  // per line that carries it.
  std::vector<std::pair<std::string, std::vector<double>>> other;

  const std::vector<double>& Of(Metric m) const;  // kOther: none
  const std::vector<double>* OfUnit(std::string_view unit) const;
};

struct Report {
  std::vector<BenchmarkSamples> benchmarks;  // in the order the names first appear

  const BenchmarkSamples* Find(std::string_view name) const;
  bool Has(Metric m) const;  // any benchmark has samples of it
  // The further units, in the order the report first shows them.
  std::vector<std::string> OtherUnits() const;
};

struct ReportError {
  std::size_t line = 0;  // 1-based; 0 when the fault is the whole file's
  std::string message;
};

struct ParsedReport {
  Report report;
  std::optional<ReportError> error;  // set: the report is not to be used
};

ParsedReport ParseReport(std::string_view text);

}  // namespace bench_diff
