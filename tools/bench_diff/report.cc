#include "tools/bench_diff/report.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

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

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::vector<std::string_view> Fields(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    if (i > start) fields.push_back(text.substr(start, i - start));
  }
  return fields;
}

template <typename T>
bool ParseWhole(std::string_view text, T& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

struct LineResult {
  enum Kind { kNotResult, kResult, kError } kind = kNotResult;
  double ns_per_op = 0;
  std::optional<double> bytes_per_op, allocs_per_op;
  std::string error;
};

// A result line is the name column (name, blanks, a tab), the iteration count,
// then value-unit pairs. The runner writes each line whole, so one without its
// end of line was cut off.
LineResult ParseLine(std::string_view line, bool has_end) {
  LineResult r;
  std::vector<std::string_view> fields = Fields(line);
  if (fields.empty() || !fields[0].starts_with("Benchmark")) return r;
  // In verbose mode the bare name stands on a line of its own before the
  // measurement; a name followed by blanks is a name column with nothing after.
  if (fields.size() == 1 && line.size() == fields[0].size() && has_end) return r;
  r.kind = LineResult::kError;
  if (fields.size() == 1) {
    r.error = fmt::format("result line for {} cut short: no iteration count", fields[0]);
    return r;
  }
  // A benchmark that failed has its failure mark where the figures would be.
  if (fields[1] == "---") {
    r.kind = LineResult::kNotResult;
    return r;
  }
  int64_t iterations = 0;
  if (!ParseWhole(fields[1], iterations) || iterations <= 0) {
    r.error = fmt::format("result line for {}: bad iteration count \"{}\"", fields[0], fields[1]);
    return r;
  }
  for (std::size_t i = 2; i < fields.size(); i += 2) {
    double value = 0;
    if (!ParseWhole(fields[i], value) || !std::isfinite(value) || value < 0) {
      r.error = fmt::format("result line for {}: bad value \"{}\"", fields[0], fields[i]);
      return r;
    }
    if (i + 1 == fields.size()) {
      r.error = fmt::format("result line for {} cut short: {} has no unit", fields[0], fields[i]);
      return r;
    }
    std::string_view unit = fields[i + 1];
    if (unit == "ns/op") {
      r.ns_per_op = value;
    } else if (unit == "B/op") {
      r.bytes_per_op = value;
    } else if (unit == "allocs/op") {
      r.allocs_per_op = value;
    }  // other figures, such as MB/s, are not compared
  }
  if (!has_end) {
    r.error = fmt::format("result line for {} cut short: no end of line", fields[0]);
    return r;
  }
  // The runner leaves out the time when it is exactly zero, so a line without
  // one stands for 0 ns/op.
  r.kind = LineResult::kResult;
  return r;
}

}  // namespace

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

    LineResult r = ParseLine(line, has_end);
    if (r.kind == LineResult::kNotResult) continue;
    if (r.kind == LineResult::kError) {
      parsed.error = ReportError{line_number, std::move(r.error)};
      return parsed;
    }
    ++results;
    std::string_view name = Fields(line)[0];
    BenchmarkSamples* samples = nullptr;
    for (BenchmarkSamples& b : parsed.report.benchmarks) {
      if (b.name == name) samples = &b;
    }
    if (samples == nullptr) {
      parsed.report.benchmarks.push_back({std::string(name), {}, {}, {}});
      samples = &parsed.report.benchmarks.back();
    }
    samples->ns_per_op.push_back(r.ns_per_op);
    if (r.bytes_per_op) samples->bytes_per_op.push_back(*r.bytes_per_op);
    if (r.allocs_per_op) samples->allocs_per_op.push_back(*r.allocs_per_op);
  }
  if (results == 0) {
    parsed.error = ReportError{0, "no benchmark result lines (was it run with -test.bench?)"};
  }
  return parsed;
}

}  // namespace bench_diff
