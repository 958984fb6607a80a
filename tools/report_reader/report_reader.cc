#include "tools/report_reader/report_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace report_reader {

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

// "1.23s": seconds as the runner and the tools that drive it write them.
bool ParseSeconds(std::string_view text, double& seconds) {
  if (!text.ends_with('s')) return false;
  text.remove_suffix(1);
  return !text.empty() && ParseWhole(text, seconds) && std::isfinite(seconds) && seconds >= 0;
}

ReadLineResult Error(std::string message) {
  ReadLineResult r;
  r.error = LineError{std::move(message)};
  return r;
}

ReadLineResult Of(Line line) { return ReadLineResult{std::move(line), std::nullopt}; }

// "--- STATUS: Name (1.23s)"; a benchmark's failure line has no duration.
// Only benchmark result lines are held to their form: they are what a
// comparison reads, and a wrong figure must not pass as a measurement.
ReadLineResult ReadResultLine(std::string_view rest, Status status) {
  Line line;
  line.status = status;
  const std::size_t open = rest.rfind(" (");
  double seconds = 0;
  if (open != std::string_view::npos && rest.ends_with(')') &&
      ParseSeconds(rest.substr(open + 2, rest.size() - open - 3), seconds)) {
    line.kind = LineKind::kTestResult;
    line.name = rest.substr(0, open);
    line.seconds = seconds;
    return Of(line);
  }
  if (status == Status::kFail) {
    line.kind = LineKind::kBenchmarkFailure;
    line.name = rest;
    return Of(line);
  }
  return Of(Line{});  // not the runner's: a test's own output, say
}

// A result line is the name column (name, blanks, a tab), the iteration count,
// then value-unit pairs. The runner writes each line whole, so one without its
// end of line was cut off.
ReadLineResult ReadBenchmarkLine(std::string_view text, const std::vector<std::string_view>& fields,
                                 bool has_end) {
  Line line;
  line.name = fields[0];
  // In verbose mode the bare name stands on a line of its own before the
  // measurement; a name followed by blanks is a name column with nothing after.
  if (fields.size() == 1 && text.size() == fields[0].size() && has_end) {
    line.kind = LineKind::kBenchmarkName;
    return Of(line);
  }
  if (fields.size() == 1) {
    return Error(fmt::format("result line for {} cut short: no iteration count", fields[0]));
  }
  // A benchmark that failed has its failure mark where the figures would be.
  if (fields[1] == "---") {
    const std::size_t mark = text.find("--- FAIL: ");
    if (mark == std::string_view::npos) return Of(Line{});
    line.kind = LineKind::kBenchmarkFailure;
    line.status = Status::kFail;
    line.name = text.substr(mark + 10);
    return Of(line);
  }
  if (!ParseWhole(fields[1], line.iterations) || line.iterations <= 0) {
    return Error(
        fmt::format("result line for {}: bad iteration count \"{}\"", fields[0], fields[1]));
  }
  for (std::size_t i = 2; i < fields.size(); i += 2) {
    double value = 0;
    if (!ParseWhole(fields[i], value) || !std::isfinite(value)) {
      return Error(fmt::format("result line for {}: bad value \"{}\"", fields[0], fields[i]));
    }
    if (i + 1 == fields.size()) {
      return Error(
          fmt::format("result line for {} cut short: {} has no unit", fields[0], fields[i]));
    }
    std::string_view unit = fields[i + 1];
    // Time, throughput and memory are never below zero; a figure a routine
    // reported itself (a change, a balance) may be.
    const bool standard =
        unit == "ns/op" || unit == "MB/s" || unit == "B/op" || unit == "allocs/op";
    if (standard && value < 0) {
      return Error(fmt::format("result line for {}: bad value \"{}\"", fields[0], fields[i]));
    }
    if (unit == "ns/op") {
      line.ns_per_op = value;
    } else if (unit == "B/op") {
      line.bytes_per_op = value;
    } else if (unit == "allocs/op") {
      line.allocs_per_op = value;
    } else {
      line.other_figures.push_back({value, unit});
    }
  }
  if (!has_end)
    return Error(fmt::format("result line for {} cut short: no end of line", fields[0]));
  // The runner leaves out the time when it is exactly zero, so a line without
  // one stands for 0 ns/op.
  line.kind = LineKind::kBenchmarkResult;
  return Of(line);
}

// "ok  \tPATH\t0.01s" or "FAIL\tPATH\t0.01s": what a tool that drives test
// executables prints after each package.
bool ReadPackageSummary(std::string_view text, Line& line) {
  const std::vector<std::string_view> fields = Fields(text);
  if (fields.size() < 2 || fields.size() > 3 || (fields[0] != "ok" && fields[0] != "FAIL")) {
    return false;
  }
  if (text.find('\t') == std::string_view::npos) return false;
  line.kind = LineKind::kPackageSummary;
  line.status = fields[0] == "ok" ? Status::kPass : Status::kFail;
  line.name = fields[1];
  if (fields.size() == 3) {
    if (!ParseSeconds(fields[2], line.seconds)) return false;
    line.text = fields[2];
  }
  return true;
}

}  // namespace

std::string_view ParentName(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : name.substr(0, slash);
}

bool IsWithin(std::string_view name, std::string_view ancestor) {
  return name.size() > ancestor.size() + 1 && name.starts_with(ancestor) &&
         name[ancestor.size()] == '/';
}

ReadLineResult ReadLine(std::string_view text, bool has_end) {
  constexpr std::pair<std::string_view, Status> kResults[] = {
      {"--- PASS: ", Status::kPass}, {"--- FAIL: ", Status::kFail}, {"--- SKIP: ", Status::kSkip}};
  Line line;
  const std::size_t blanks = std::min(text.find_first_not_of(' '), text.size());
  if (blanks >= 4) {
    // A child's result line stands four blanks deeper per level; only the
    // form with a duration is one (a benchmark's failure is never indented).
    if (blanks % 4 == 0) {
      const std::string_view rest = text.substr(blanks);
      for (auto [prefix, status] : kResults) {
        if (!rest.starts_with(prefix)) continue;
        ReadLineResult r = ReadResultLine(rest.substr(prefix.size()), status);
        if (r.line.kind != LineKind::kTestResult) break;
        r.line.depth = static_cast<int>(blanks / 4);
        return r;
      }
    }
    line.kind = LineKind::kMessage;
    line.indent = blanks;
    line.text = text.substr(4);
    return Of(line);
  }
  constexpr std::pair<std::string_view, LineKind> kPrefixes[] = {{"=== RUN   ", LineKind::kRun},
                                                                 {"=== CONT  ", LineKind::kCont},
                                                                 {"=== PAUSE ", LineKind::kPause}};
  for (auto [prefix, kind] : kPrefixes) {
    if (text.starts_with(prefix)) {
      line.kind = kind;
      line.name = text.substr(prefix.size());
      return Of(line);
    }
  }
  for (auto [prefix, status] : kResults) {
    if (text.starts_with(prefix)) return ReadResultLine(text.substr(prefix.size()), status);
  }
  if (text == "PASS" || text == "FAIL") {
    line.kind = LineKind::kSummary;
    line.status = text == "PASS" ? Status::kPass : Status::kFail;
    return Of(line);
  }
  for (std::string_view label : {"os", "arch", "pkg", "cpu"}) {
    if (text.size() > label.size() + 1 && text.starts_with(label) && text[label.size()] == ':' &&
        text[label.size() + 1] == ' ') {
      line.kind = LineKind::kHeader;
      line.header_label = label;
      line.name = text.substr(label.size() + 2);
      return Of(line);
    }
  }
  if (text.starts_with("panic: ")) {
    line.kind = LineKind::kPanic;
    line.text = text.substr(7);
    return Of(line);
  }
  if (text.starts_with("testing: ")) {
    line.kind = LineKind::kComplaint;
    line.text = text.substr(9);
    return Of(line);
  }
  if (ReadPackageSummary(text, line)) return Of(line);
  const std::vector<std::string_view> fields = Fields(text);
  if (!fields.empty() && fields[0].starts_with("Benchmark")) {
    return ReadBenchmarkLine(text, fields, has_end);
  }
  return Of(Line{});
}

namespace {

// Gathers one package's report at a time.
class Gatherer {
 public:
  explicit Gatherer(Report& report) : report_(report) {}

  void Take(const Line& line, std::string_view text, std::size_t number) {
    if (line.kind != LineKind::kOther && line.kind != LineKind::kComplaint) saw_report_line_ = true;
    // Any other line ends the lines of a message (an indented result line
    // may turn out to be one of them).
    if (line.kind != LineKind::kMessage &&
        !(line.kind == LineKind::kTestResult && line.depth > 0)) {
      message_level_.reset();
    }
    if (line.kind == LineKind::kPackageSummary) {
      // It closes the package before it, finished or not.
      if (!open_) Open();
      Package& p = Current();
      p.path = std::string(line.name);
      if (!line.text.empty()) p.elapsed_seconds = line.seconds;
      Close();
      return;
    }
    if (crashed_) {
      // Everything up to the next package belongs to the crash report: its
      // trace lines can look like messages or benchmark names.
      if (StartsPackage(line.kind)) {
        Close();
      } else {
        Current().crash_report.emplace_back(text);
        return;
      }
    }
    if (finished_ && StartsPackage(line.kind)) Close();
    if (!open_) {
      if (line.kind == LineKind::kOther || line.kind == LineKind::kComplaint) return;
      Open();
    }
    Package& p = Current();
    switch (line.kind) {
      case LineKind::kRun: {
        TestResult t;
        t.name = std::string(line.name);
        t.depth = static_cast<int>(std::count(t.name.begin(), t.name.end(), '/'));
        if (t.depth > 0) t.parent = FindRunning(ParentName(t.name));
        t.has_result = false;
        t.line = number;
        p.tests.push_back(std::move(t));
        running_ = p.tests.size() - 1;
        last_failed_ = false;
        break;
      }
      case LineKind::kCont:
        running_ = FindRunning(line.name);
        break;
      case LineKind::kPause:
        // Until a RUN or CONT line says whose lines come next, the parent
        // goes on (a top-level test's pause hands over to the next test).
        running_ =
            ParentName(line.name).empty() ? std::nullopt : FindRunning(ParentName(line.name));
        break;
      case LineKind::kTestResult: {
        // A child's result line follows its parent's; one that does not is
        // a message's text that looks like one (a test of reports quoting one).
        if (line.depth > 0 && (results_.size() < static_cast<std::size_t>(line.depth) ||
                               !IsWithin(line.name, p.tests[results_[line.depth - 1]].name))) {
          Line message;
          message.kind = LineKind::kMessage;
          message.indent = static_cast<std::size_t>(line.depth) * 4;
          message.text = text.substr(4);
          TakeMessage(message, text);
          break;
        }
        message_level_.reset();
        std::optional<std::size_t> at = FindRunning(line.name);
        if (!at) {
          p.tests.emplace_back();
          at = p.tests.size() - 1;
        }
        TestResult& t = p.tests[*at];
        t.name = std::string(line.name);
        t.depth = line.depth;
        if (line.depth > 0) t.parent = results_[line.depth - 1];
        t.status = line.status;
        t.seconds = line.seconds;
        t.has_time = true;
        t.has_result = true;
        t.line = number;
        // A result ends its test and every child of it; the lines of another
        // test, running in parallel, may still come without a CONT line.
        if (running_ && (*running_ == *at || IsWithin(p.tests[*running_].name, t.name))) {
          running_.reset();
        }
        results_.resize(static_cast<std::size_t>(line.depth));
        results_.push_back(*at);
        last_failed_ = line.status == Status::kFail;
        break;
      }
      case LineKind::kBenchmarkFailure: {
        TestResult t;
        t.name = std::string(line.name);
        t.status = Status::kFail;
        t.benchmark = true;
        t.line = number;
        p.tests.push_back(std::move(t));
        running_.reset();
        results_.assign(1, p.tests.size() - 1);
        last_failed_ = true;
        break;
      }
      case LineKind::kMessage:
        TakeMessage(line, text);
        break;
      case LineKind::kHeader:
        if (line.header_label == "pkg" && p.path.empty()) p.path = std::string(line.name);
        break;
      case LineKind::kBenchmarkName:
        break;
      case LineKind::kBenchmarkResult: {
        Measurement m;
        m.name = std::string(line.name);
        m.iterations = line.iterations;
        m.ns_per_op = line.ns_per_op;
        m.bytes_per_op = line.bytes_per_op;
        m.allocs_per_op = line.allocs_per_op;
        for (const Figure& f : line.other_figures) m.other_figures.emplace_back(f.unit, f.value);
        m.line = number;
        p.measurements.push_back(std::move(m));
        results_.clear();
        last_failed_ = false;
        break;
      }
      case LineKind::kSummary:
        p.ending = line.status == Status::kPass ? Ending::kPass : Ending::kFail;
        finished_ = true;
        running_.reset();
        results_.clear();
        break;
      case LineKind::kPanic:
        crashed_ = true;
        p.crash_report.emplace_back(text);
        break;
      case LineKind::kOther:
      case LineKind::kComplaint:
        if (running_) {
          p.tests[*running_].output.emplace_back(text);
        } else {
          p.other_output.emplace_back(text);
        }
        break;
      case LineKind::kPackageSummary:
        break;
    }
  }

  void Finish() {
    if (open_) Close();
  }

  bool saw_report_line() const { return saw_report_line_; }
  bool in_crash_report() const { return crashed_; }

 private:
  static bool StartsPackage(LineKind kind) {
    switch (kind) {
      case LineKind::kRun:
      case LineKind::kTestResult:
      case LineKind::kBenchmarkFailure:
      case LineKind::kHeader:
      case LineKind::kBenchmarkResult:
      case LineKind::kSummary:
        return true;
      default:
        return false;
    }
  }

  Package& Current() { return report_.packages.back(); }

  // Verbose mode prints a message at once, four blanks in whatever the depth,
  // for the test named by the last RUN or CONT line. Normal mode prints it
  // after the result line of its test, four blanks deeper than that line; the
  // later lines of a message stand four blanks deeper still.
  void TakeMessage(const Line& line, std::string_view text) {
    Package& p = Current();
    if (running_) {
      p.tests[*running_].messages.emplace_back(line.text);
      return;
    }
    if (results_.empty()) {
      p.other_output.emplace_back(text);
      return;
    }
    // A later line of the message before, or else the first line of a
    // message for the test at the level its indentation names: a parent's
    // message can follow its children's result lines.
    std::size_t level = 0;
    if (message_level_ && line.indent >= (*message_level_ + 2) * 4) {
      level = *message_level_;
    } else {
      level = std::min(results_.size(), line.indent / 4) - 1;
    }
    p.tests[results_[level]].messages.emplace_back(text.substr((level + 1) * 4));
    message_level_ = level;
  }

  void Open() {
    report_.packages.emplace_back();
    open_ = true;
  }

  std::optional<std::size_t> FindRunning(std::string_view name) {
    std::vector<TestResult>& tests = Current().tests;
    for (std::size_t i = tests.size(); i-- > 0;) {
      if (!tests[i].has_result && tests[i].name == name) return i;
    }
    return std::nullopt;
  }

  // Ends the current package. One without its summary line aborted: the test
  // that was still running is to blame, or else the failure the report
  // stopped after (the runner prints the aborted routine's failure lines, then
  // the crash report).
  void Close() {
    Package& p = Current();
    if (!finished_) {
      p.ending = Ending::kAborted;
      // A time-out prints no failure line for the test it stops, so the failure
      // before its report is an ordinary one.
      const bool timed_out =
          !p.crash_report.empty() && p.crash_report.front().starts_with("panic: test timed out");
      if (running_) {
        p.aborted_test = running_;
      } else if (last_failed_ && !results_.empty() && !timed_out) {
        p.aborted_test = results_.back();
      }
    }
    open_ = finished_ = crashed_ = last_failed_ = false;
    running_.reset();
    results_.clear();
    message_level_.reset();
  }

  Report& report_;
  bool open_ = false;
  bool finished_ = false;  // its summary line was read
  bool crashed_ = false;   // its crash report has begun
  bool saw_report_line_ = false;
  std::optional<std::size_t> running_;  // the test whose lines come now (verbose mode)
  // The result lines that messages in normal mode follow: the last one read at
  // each level down to the last one read.
  std::vector<std::size_t> results_;
  std::optional<std::size_t> message_level_;  // the level of the message whose line came last
  bool last_failed_ = false;                  // the last thing read was a failure's
};

}  // namespace

ParsedReport ReadReport(std::string_view text) {
  ParsedReport parsed;
  Gatherer gatherer(parsed.report);
  std::size_t number = 0;
  std::size_t first_line = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t end = text.find('\n');
    const bool has_end = end != std::string_view::npos;
    std::string_view line = text.substr(0, end);
    text.remove_prefix(has_end ? end + 1 : text.size());
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (first_line == 0 && !line.empty()) first_line = number;

    ReadLineResult r = ReadLine(line, has_end);
    // A crash report's lines are the runner's free text, whatever they resemble.
    if (r.error && has_end && gatherer.in_crash_report()) r = ReadLineResult{};
    if (r.error) {
      parsed.error = ReportError{number, std::move(r.error->message)};
      return parsed;
    }
    if (!has_end) {
      parsed.error = ReportError{number, "cut short: no end of line"};
      return parsed;
    }
    gatherer.Take(r.line, line, number);
  }
  if (number == 0) {
    parsed.error = ReportError{0,
                               "empty: no report (the run printed nothing: it aborted before "
                               "its first line, or its report went elsewhere)"};
    return parsed;
  }
  if (!gatherer.saw_report_line()) {
    parsed.error =
        ReportError{first_line == 0 ? 1 : first_line,
                    "not a report of a test executable: no test, benchmark or summary line"};
    return parsed;
  }
  gatherer.Finish();
  return parsed;
}

}  // namespace report_reader
