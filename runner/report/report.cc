/*
 * Lays out the report's text for tests, examples and benchmarks, with no state kept between calls.
 * For a benchmark line, NameColumnWidth fixes one width for the whole phase, NameColumn pads the
 * name to it, and ResultFigures appends the figures, most of them through FormatFigure so that
 * decimal points line up from line to line. Figures a routine reported itself are looked up first
 * and displace the measured ones.
 */
#include "runner/report/report.h"

#include <fmt/format.h>

namespace runner {

std::string_view SourceBaseName(std::string_view path) {
  size_t cut = path.rfind('/');
  if (cut == std::string_view::npos) cut = path.rfind('\\');
  if (cut != std::string_view::npos) path.remove_prefix(cut + 1);
  return path.empty() ? "???" : path;
}

std::string DecorateMessage(std::string_view file, uint32_t line, std::string_view message) {
  std::string out = fmt::format("    {}:{}: ", SourceBaseName(file), line == 0 ? 1 : line);
  // Only one newline is dropped: "a\n\n" still shows an empty indented line after "a".
  if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
  for (size_t start = 0;;) {
    size_t end = message.find('\n', start);
    out.append(message.substr(start, end - start));
    out += '\n';
    if (end == std::string_view::npos) break;
    out.append(8, ' ');
    start = end + 1;
  }
  return out;
}

std::string RunLine(std::string_view test) { return fmt::format("=== RUN   {}\n", test); }

std::string ContinueLine(std::string_view test) { return fmt::format("=== CONT  {}\n", test); }

std::string PauseLine(std::string_view test) { return fmt::format("=== PAUSE {}\n", test); }

std::string IndentLines(std::string_view block, int depth) {
  // `depth` must not be negative, since the cast would turn it into an enormous length.
  const std::string indent(4 * static_cast<std::size_t>(depth), ' ');
  std::string out;
  out.reserve(block.size() + indent.size() * 4);
  std::size_t begin = 0;
  while (begin < block.size()) {
    std::size_t end = block.find('\n', begin);
    // The newline stays with its line, so a block ending in one gets no stray indent after it, and
    // a last line without one is not given any: "a\nb" at depth 1 becomes "    a\n    b".
    end = end == std::string_view::npos ? block.size() : end + 1;
    out += indent;
    out += block.substr(begin, end - begin);
    begin = end;
  }
  return out;
}

std::string TestResultLine(std::string_view status, std::string_view test, int64_t elapsed_ns) {
  return fmt::format("--- {}: {} ({:.2f}s)\n", status, test, static_cast<double>(elapsed_ns) / 1e9);
}

std::string ExampleMismatchLines(std::string_view got, std::string_view want) {
  std::string out;
  const auto add = [&out](std::string_view heading, std::string_view text) {
    out += heading;
    // No output at all leaves the heading alone, while a single "\n" goes on to print one blank
    // indented line, so the two can be told apart.
    if (text.empty()) return;
    if (text.back() == '\n') text.remove_suffix(1);
    for (std::size_t begin = 0;;) {
      const std::size_t end = text.find('\n', begin);
      out.append(8, ' ');
      out += text.substr(begin, end - begin);
      out += '\n';
      if (end == std::string_view::npos) break;
      begin = end + 1;
    }
  };
  add("    got:\n", got);
  add("    want:\n", want);
  return out;
}

std::string ExampleCaptureFailedLine(std::string_view reason) {
  return fmt::format("    the example's standard output could not be captured: {}\n", reason);
}

}  // namespace runner

namespace runner {

std::string BenchmarkName(std::string_view name, int64_t processors) {
  if (processors == 1) return std::string(name);
  return fmt::format("{}-{}", name, processors);
}

int NameColumnWidth(std::size_t longest_name, int64_t max_processors) {
  // The suffix includes its dash: for 8 processors it is 2 long, so a longest name of 12 gives 12
  // + 4 + 1 = 17.
  std::size_t suffix = max_processors == 1 ? 0 : fmt::formatted_size("-{}", max_processors);
  return static_cast<int>(longest_name + 2 * suffix + 1);
}

std::string NameColumn(std::string_view name, int width) {
  return fmt::format("{:<{}}\t", name, width);
}

std::string FormatFigure(double value, std::string_view unit) {
  // Each bound is where rounding to that row's decimals would gain a digit.
  struct Row {
    double lower;
    int width, decimals;
  };
  // Searched from the top, so the bounds must fall from row to row. Each width is ten columns for
  // the whole part plus, where there are decimals, the point and their number: 123.456 misses
  // 999.95, meets 99.995 and prints as "123.5" in 12 columns.
  static constexpr Row kRows[] = {
      {999.95, 10, 0},   {99.995, 12, 1},    {9.9995, 13, 2},     {0.99995, 14, 3},
      {0.099995, 15, 4}, {0.0099995, 16, 5}, {0.00099995, 17, 6},
  };
  // The row is chosen by magnitude, but the signed value is printed, so the minus sign takes one
  // of the padding columns.
  double y = value < 0 ? -value : value;
  // Kept when no row matches, that is for magnitudes below 0.00099995: 0.0005 prints as
  // "0.0005000".
  int width = 18, decimals = 7;
  // A NaN compares false with every bound: it takes the first row, as zero
  // does, rather than the narrowest.
  if (y == 0 || y != y) {
    width = 10, decimals = 0;
  } else {
    for (const Row& row : kRows) {
      if (y >= row.lower) {
        width = row.width, decimals = row.decimals;
        break;
      }
    }
  }
  return fmt::format("{:>{}.{}f} {}", value, width, decimals, unit);
}

std::string FormatNsPerOp(double ns_per_op) { return FormatFigure(ns_per_op, "ns/op"); }

std::string ResultFigures(const BenchmarkFigures& f, bool memory_columns) {
  // A figure the routine reported in a standard unit takes that column's place.
  const auto reported = [&](std::string_view unit) -> const ReportedFigure* {
    for (const ReportedFigure& r : f.reported) {
      if (r.unit == unit) return &r;
    }
    return nullptr;
  };
  std::string line = fmt::format("{:8d}", f.n);
  // Keeps the divisions below defined when no iteration was run.
  const double n = f.n > 0 ? static_cast<double>(f.n) : 1;
  if (const ReportedFigure* ns = reported("ns/op")) {
    // A reported zero hides the column altogether; the measured time does not come back in its
    // place.
    if (ns->value != 0) line += '\t' + FormatNsPerOp(ns->value);
  } else if (f.elapsed_ns != 0 && f.n > 0) {
    line += '\t';
    line += FormatNsPerOp(static_cast<double>(f.elapsed_ns) / n);
  }
  if (const ReportedFigure* mbs = reported("MB/s")) {
    line += fmt::format("\t{:7.2f} MB/s", mbs->value);
  } else if (f.bytes_per_iteration > 0 && f.elapsed_ns > 0 && f.n > 0) {
    // Bytes per second over a million, as bytes per nanosecond times a thousand.
    const double mb_per_s =
        static_cast<double>(f.bytes_per_iteration) * n * 1e3 / static_cast<double>(f.elapsed_ns);
    // With 1024 bytes per iteration, 1000 iterations and 512000 ns this is 1024 * 1000 * 1000 /
    // 512000 = 2000.00 MB/s.
    line += fmt::format("\t{:7.2f} MB/s", mb_per_s);
  }
  if (memory_columns) {
    uint64_t whole = f.n > 0 ? static_cast<uint64_t>(f.n) : 1;
    // A reported memory figure is truncated as the measured ones are.
    const auto column = [&](std::string_view unit, uint64_t measured) -> int64_t {
      const ReportedFigure* r = reported(unit);
      // Whole-number division: 7 allocations over 2 iterations show as 3.
      if (r == nullptr) return static_cast<int64_t>(measured / whole);
      // Outside int64_t (or NaN) the conversion is undefined; such a figure shows 0.
      return r->value > -9e18 && r->value < 9e18 ? static_cast<int64_t>(r->value) : 0;
    };
    line += fmt::format("\t{:8d} B/op\t{:8d} allocs/op", column("B/op", f.allocated_bytes),
                        column("allocs/op", f.allocations));
  }
  for (const ReportedFigure& r : f.reported) {
    bool standard = false;
    for (std::string_view unit : kStandardUnits) standard = standard || r.unit == unit;
    // Skipped even when its column was not printed, so a reported "B/op" without `memory_columns`
    // appears nowhere.
    if (standard) continue;
    line += '\t';
    line += FormatFigure(r.value, r.unit);
  }
  line += '\n';
  return line;
}

std::string BenchmarkHeader(std::string_view os, std::string_view arch,
                            std::string_view package_path, std::string_view cpu_brand) {
  std::string header = fmt::format("os: {}\narch: {}\n", os, arch);
  // An unknown package or processor drops its whole line rather than leaving an empty label.
  if (!package_path.empty()) header += fmt::format("pkg: {}\n", package_path);
  if (!cpu_brand.empty()) header += fmt::format("cpu: {}\n", cpu_brand);
  return header;
}

}  // namespace runner
