// Forms the lines of the report. Pure functions from values to text; writing
// them is the caller's business.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace runner {

// The part of a source path after its last "/" (or, failing that, its last
// "\"); "???" when there is no file name.
std::string_view SourceBaseName(std::string_view path);

// A failure message as the report shows it: four blanks, "file:line: ", the
// message's lines with continuation lines indented by eight blanks, a newline.
// A trailing newline of the message is dropped; line 0 is shown as 1.
std::string DecorateMessage(std::string_view file, uint32_t line, std::string_view message);

std::string RunLine(std::string_view test);       // "=== RUN   name\n"
std::string ContinueLine(std::string_view test);  // "=== CONT  name\n"
std::string PauseLine(std::string_view test);     // "=== PAUSE name\n"
// Every line of `block` led by four blanks per level of `depth`: a child's
// result line and messages as they stand under its parent's.
std::string IndentLines(std::string_view block, int depth);
// "--- STATUS: name (1.23s)\n"
std::string TestResultLine(std::string_view status, std::string_view test, int64_t elapsed_ns);

// What follows the result line of an example whose output differs from its
// expected output, laid out as a test's failure message: "    got:" and the
// output below it, then "    want:" and the expected output, both as they
// were compared, each of their lines indented by eight blanks (so a line of
// the output can never pass for a line of the report).
std::string ExampleMismatchLines(std::string_view got, std::string_view want);
// The message that stands there instead when the output could not be captured.
std::string ExampleCaptureFailedLine(std::string_view reason);

inline constexpr std::string_view kPassLine = "PASS\n";
inline constexpr std::string_view kFailLine = "FAIL\n";

}  // namespace runner

namespace runner {

// "name" on one processor, "name-8" on eight.
std::string BenchmarkName(std::string_view name, int64_t processors);

// Width of the name column, fixed when the benchmark phase starts: the longest
// selected name with the suffix of the largest processor count, plus the length
// of that suffix again, plus one.
int NameColumnWidth(std::size_t longest_name, int64_t max_processors);

// The name left-aligned in the column, then a tab.
std::string NameColumn(std::string_view name, int width);

// Time per iteration in the format its magnitude selects, so that the whole part
// fills ten columns and decimal points align: "     0.2514 ns/op".
std::string FormatNsPerOp(double ns_per_op);

// Any figure with its unit in the same aligned form as the time per
// iteration: "   12345 items/s", "     0.2500 hits/op".
std::string FormatFigure(double value, std::string_view unit);

// A figure a routine reported itself (BenchmarkHandle::ReportFigure).
struct ReportedFigure {
  std::string unit;
  double value = 0;
};

struct BenchmarkFigures {
  int64_t n = 0;
  int64_t elapsed_ns = 0;
  uint64_t allocations = 0;
  uint64_t allocated_bytes = 0;
  int64_t bytes_per_iteration = 0;  // gives the throughput column when above 0
  std::vector<ReportedFigure> reported = {};
};

// The units of the standard columns: a reported figure of one of them stands
// in that column in place of the measured one.
inline constexpr std::string_view kStandardUnits[] = {"ns/op", "MB/s", "B/op", "allocs/op"};

// The result line after its name column: N, the time column unless the time
// per iteration is zero, the throughput column when bytes per iteration are
// set, the memory columns when asked for, the routine's own figures (each
// "\t" and FormatFigure, in the order reported) and the newline.
std::string ResultFigures(const BenchmarkFigures& figures, bool memory_columns);

// The header printed once before the first benchmark result.
std::string BenchmarkHeader(std::string_view os, std::string_view arch,
                            std::string_view package_path, std::string_view cpu_brand);

}  // namespace runner
