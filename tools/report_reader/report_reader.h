// Reading the report of a test executable: every kind of line it can hold, one
// line at a time (ReadLine), and the whole report gathered per package
// (ReadReport). Both tools that read reports use it: bench_diff takes the
// benchmark result lines, report_export everything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace report_reader {

// What one line of a report is. Standard error may be merged into the input
// (`2>&1`), so the crash and time-out reports and the runner's complaints are
// lines of their own kinds too.
enum class LineKind {
  kOther,             // output of the code under test, a crash report's body, blank lines
  kRun,               // "=== RUN   Name"
  kCont,              // "=== CONT  Name": its lines come again (after a pause, or interleaved)
  kPause,             // "=== PAUSE Name": a parallel test waits for its turn (verbose mode)
  kTestResult,        // "--- PASS|FAIL|SKIP: Name (1.23s)", four blanks before it per level of
                      // a child test ("Parent/child")
  kBenchmarkFailure,  // "--- FAIL: Name", possibly after the name column
  kMessage,           // a decorated failure or log message: four blanks, and four more per
                      // level of the test whose result line it follows, and four more again
                      // for its later lines
  kHeader,            // "os: ", "arch: ", "pkg: ", "cpu: "
  kBenchmarkName,     // verbose mode: the registered name alone before the first measurement
  kBenchmarkResult,   // name column, iteration count, figures
  kSummary,           // "PASS" or "FAIL"
  kPackageSummary,    // "ok  \tPATH\t0.01s" or "FAIL\tPATH\t0.01s", from a tool that drives the
                      // executable
  kPanic,             // "panic: ...", the first line of a crash or time-out report
  kComplaint,         // "testing: ...", the runner's own complaints and warnings
};

enum class Status { kPass, kFail, kSkip };

struct Figure {
  double value = 0;
  std::string_view unit;
};

// One line read. The views point into the line given to ReadLine.
struct Line {
  LineKind kind = LineKind::kOther;
  std::string_view name;  // test or benchmark name; the header's value; the package path
  Status status = Status::kPass;
  double seconds = 0;      // test result and package summary lines
  int64_t iterations = 0;  // benchmark result lines
  double ns_per_op = 0;    // 0 when the line leaves the time out (it is exactly zero)
  std::optional<double> bytes_per_op, allocs_per_op;
  // Every other figure in the order of the line: the throughput (MB/s), then
  // those the routine reported itself (items/s, hits/op), which alone may be
  // negative.
  std::vector<Figure> other_figures;
  std::string_view header_label;  // "os", "arch", "pkg", "cpu"
  std::string_view text;   // the message without its first four blanks; the panic's text; the
                           // package summary's duration as written
  int depth = 0;           // test result lines: 0 for a top-level test, 1 for its child, ...
  std::size_t indent = 0;  // message lines: the blanks before the text, which level and whether
                           // it is a later line tell only in the context of the lines before
};

struct LineError {
  std::string message;
};

// Reads one line, given without its end of line (and without a carriage
// return before it); `has_end` says whether the line had one, since the runner
// writes lines whole and one without an end was cut off. Only the lines whose
// form is fixed can be wrong: a benchmark result line, a test result line.
struct ReadLineResult {
  Line line;
  std::optional<LineError> error;
};
ReadLineResult ReadLine(std::string_view line, bool has_end);

// ---- The whole report ----

// The parent of a child test: its full name up to the last "/"; empty for a
// top-level test.
std::string_view ParentName(std::string_view name);

// Whether `name` is a child of `ancestor`'s, or a child's child, and so on.
bool IsWithin(std::string_view name, std::string_view ancestor);

struct TestResult {
  std::string name;                   // a child test's full name: "Parent/child"
  int depth = 0;                      // 0 for a top-level test, 1 for its child, ...
  std::optional<std::size_t> parent;  // a child test's parent: index into the package's tests
  Status status = Status::kPass;
  double seconds = 0;
  bool has_time = false;  // benchmark failures and tests without a result line have none
  bool benchmark = false;
  bool has_result = true;  // false: a run line that no result line followed
  // The message lines in order, without the indentation of their test's first
  // lines (so a later line of a message keeps four blanks), whether verbose
  // mode printed them at once or normal mode after the result line.
  std::vector<std::string> messages;
  std::vector<std::string> output;  // other lines printed while it ran (verbose mode)
  std::size_t line = 0;             // where its result line stands (or its run line)
};

struct Measurement {
  std::string name;  // with its processor suffix
  int64_t iterations = 0;
  double ns_per_op = 0;
  std::optional<double> bytes_per_op, allocs_per_op;
  std::vector<std::pair<std::string, double>> other_figures;  // unit, value: as Line's
  std::size_t line = 0;
};

// How a package's report ended.
enum class Ending {
  kPass,     // "PASS"
  kFail,     // "FAIL"
  kAborted,  // no summary line: a crash, a time-out, or the input stops in the middle
};

struct Package {
  std::string path;  // from "pkg:" or the package summary line; empty when the report names none
  std::vector<TestResult> tests;  // test and benchmark results in report order
  std::vector<Measurement> measurements;
  Ending ending = Ending::kAborted;
  // A run that aborted: the test that was running when it stopped (a run line
  // without a result), or the routine whose failure the crash report followed.
  std::optional<std::size_t> aborted_test;  // index into tests
  std::vector<std::string> crash_report;    // from "panic:" on, when standard error was merged
  std::vector<std::string> other_output;    // lines of no report kind, outside any test
  std::optional<double> elapsed_seconds;    // from the package summary line
};

struct Report {
  std::vector<Package> packages;  // one per summary line, and one for an unfinished end
};

struct ReportError {
  std::size_t line = 0;  // 1-based; 0 when the fault is the whole input's (it is empty)
  std::string message;
};

struct ParsedReport {
  Report report;
  std::optional<ReportError> error;  // set: the report is not to be used
};

// Reads a whole report, verbose or not, as one or more packages' reports one
// after another. Fails on a line of fixed form that is malformed, on a last
// line without its end (cut off), and on input with no line of a report at all.
ParsedReport ReadReport(std::string_view text);

}  // namespace report_reader
