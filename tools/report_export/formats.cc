#include "tools/report_export/formats.h"

#include <fmt/format.h>

#include <iterator>

#include "tools/report_export/escape.h"

namespace report_export {

namespace {

using report_reader::Ending;
using report_reader::Measurement;
using report_reader::Package;
using report_reader::Status;
using report_reader::TestResult;

std::string PackagePath(const Package& p, const Naming& naming) {
  return p.path.empty() ? naming.default_package : p.path;
}

std::string Attribute(std::string_view bytes) {
  std::string out;
  AppendXml(out, bytes, true);
  return out;
}

std::string Text(std::string_view bytes) {
  std::string out;
  AppendXml(out, bytes, false);
  return out;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    out += line;
    out += '\n';
  }
  return out;
}

// The first line of an example's mismatch, as the report reader gives it.
constexpr std::string_view kExampleGot = "got:";

std::string Seconds(double seconds) { return fmt::format("{:.3f}", seconds); }

// The result line of a measurement as the report held it, its columns joined by
// blanks.
std::string ResultText(const Measurement& m) {
  std::string text = fmt::format("{} {} iterations", m.name, m.iterations);
  if (m.ns_per_op != 0) fmt::format_to(std::back_inserter(text), ", {} ns/op", m.ns_per_op);
  for (const auto& [unit, value] : m.other_figures) {
    fmt::format_to(std::back_inserter(text), ", {} {}", value, unit);
  }
  if (m.bytes_per_op) fmt::format_to(std::back_inserter(text), ", {} B/op", *m.bytes_per_op);
  if (m.allocs_per_op) {
    fmt::format_to(std::back_inserter(text), ", {} allocs/op", *m.allocs_per_op);
  }
  return text;
}

// "child test failed: NAME", one line per failed child of the test at `parent`.
std::vector<std::string> FailedChildren(const Package& p, std::size_t parent) {
  std::vector<std::string> lines;
  for (const TestResult& t : p.tests) {
    if (t.parent == parent && t.has_result && t.status == Status::kFail) {
      lines.push_back("child test failed: " + t.name);
    }
  }
  return lines;
}

constexpr char kNoSummary[] =
    "the report ended without a summary line: the run aborted, or its output was cut off";

// What an aborted run leaves to show: the crash report's first line when
// standard error was merged into the input, else the fact alone.
std::string AbortMessage(const Package& p, bool running) {
  if (!p.crash_report.empty()) return p.crash_report.front();
  if (running) return "the run ended while the test was running: no result line, no summary line";
  return kNoSummary;
}

struct Counts {
  std::size_t tests = 0, failures = 0, errors = 0, skipped = 0;
  double seconds = 0;

  void Add(const Counts& c) {
    tests += c.tests;
    failures += c.failures;
    errors += c.errors;
    skipped += c.skipped;
    seconds += c.seconds;
  }
};

std::string CountAttributes(const Counts& c) {
  return fmt::format(R"(tests="{}" failures="{}" errors="{}" skipped="{}" time="{}")", c.tests,
                     c.failures, c.errors, c.skipped, Seconds(c.seconds));
}

// One package's <testsuite>; adds its counts to `counts`.
std::string Suite(const Package& p, const Naming& naming, Counts& counts) {
  const std::string path = Attribute(PackagePath(p, naming));
  Counts c;
  std::string cases;
  auto add_case = [&](std::string_view name, double seconds, const std::string& children) {
    ++c.tests;
    fmt::format_to(std::back_inserter(cases),
                   "    <testcase name=\"{}\" classname=\"{}\" time=\"{}\"", Attribute(name), path,
                   Seconds(seconds));
    cases += children.empty() ? "/>\n" : ">\n" + children + "    </testcase>\n";
  };
  auto aborted_body = [&](const std::vector<std::string>& messages) {
    return Text(Lines(messages) +
                (p.crash_report.empty() ? std::string(kNoSummary) + "\n" : Lines(p.crash_report)));
  };
  for (std::size_t i = 0; i < p.tests.size(); ++i) {
    const TestResult& t = p.tests[i];
    // A child's time is part of its parent's.
    if (t.has_time && t.depth == 0) c.seconds += t.seconds;
    std::string children;
    std::string output;
    if (p.aborted_test == i || !t.has_result) {
      ++c.errors;
      const std::string message = AbortMessage(p, !t.has_result);
      children = fmt::format("      <error message=\"{}\" type=\"aborted\">{}</error>\n",
                             Attribute(message), aborted_body(t.messages));
    } else if (t.status == Status::kFail) {
      ++c.failures;
      // A parent that failed only through its children names them, so
      // that its case does not read as a failure without a cause.
      const std::vector<std::string> lines = t.messages.empty() ? FailedChildren(p, i) : t.messages;
      // An example's mismatch starts "got:" (a test's messages start with
      // their source line): that line alone says nothing, so the message is
      // the whole got and want.
      const std::string message = lines.empty()                  ? std::string("failed")
                                  : lines.front() == kExampleGot ? Lines(lines)
                                                                 : lines.front();
      children = fmt::format("      <failure message=\"{}\" type=\"failure\">{}</failure>\n",
                             Attribute(message), Text(Lines(lines)));
    } else {
      if (t.status == Status::kSkip) {
        ++c.skipped;
        const std::string message = t.messages.empty() ? std::string() : t.messages.front();
        children = fmt::format("      <skipped message=\"{}\"/>\n", Attribute(message));
      }
      // What a test that did not fail logged is its output, unless the
      // skip's element already holds all of it.
      if (t.status == Status::kPass || t.messages.size() > 1) output = Lines(t.messages);
    }
    output += Lines(t.output);
    if (!output.empty()) {
      children += fmt::format("      <system-out>{}</system-out>\n", Text(output));
    }
    add_case(t.name, t.seconds, children);
  }
  for (const Measurement& m : p.measurements) {
    const double seconds = static_cast<double>(m.iterations) * m.ns_per_op / 1e9;
    c.seconds += seconds;
    add_case(m.name, seconds,
             fmt::format("      <system-out>{}</system-out>\n", Text(ResultText(m) + "\n")));
  }
  // A run that aborted with no test to blame (a time-out in normal mode, where
  // a running test prints nothing) still shows as an error.
  if (p.ending == Ending::kAborted && !p.aborted_test) {
    bool blamed = false;
    for (const TestResult& t : p.tests) blamed = blamed || !t.has_result;
    if (!blamed) {
      ++c.errors;
      add_case("[aborted run]", 0,
               fmt::format("      <error message=\"{}\" type=\"aborted\">{}</error>\n",
                           Attribute(AbortMessage(p, false)), aborted_body({})));
    }
  }
  if (p.elapsed_seconds) c.seconds = *p.elapsed_seconds;
  counts.Add(c);
  std::string suite =
      fmt::format("  <testsuite name=\"{}\" {}>\n{}", path, CountAttributes(c), cases);
  if (!p.other_output.empty()) {
    fmt::format_to(std::back_inserter(suite), "    <system-out>{}</system-out>\n",
                   Text(Lines(p.other_output)));
  }
  suite += "  </testsuite>\n";
  return suite;
}

}  // namespace

std::string FormatJunit(const report_reader::Report& report, const Naming& naming) {
  Counts counts;
  std::string suites;
  for (const Package& p : report.packages) suites += Suite(p, naming, counts);
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites {}>\n{}</testsuites>\n",
      CountAttributes(counts), suites);
}

bool BiggerIsBetter(std::string_view unit) { return unit.ends_with("/s"); }

std::string FormatBenchmarkJson(const report_reader::Report& report, const Naming& naming,
                                Better better) {
  std::string out = "[";
  bool first = true;
  auto entry = [&](const std::string& name, std::string_view unit, double value,
                   const std::string& extra) {
    out += first ? "\n  {\"name\": " : ",\n  {\"name\": ";
    first = false;
    AppendJsonString(out, name);
    out += ", \"unit\": ";
    AppendJsonString(out, unit);
    // The shortest text that reads back as the same number; the reader takes
    // only finite figures.
    fmt::format_to(std::back_inserter(out), ", \"value\": {}, \"extra\": ", value);
    AppendJsonString(out, extra);
    out += '}';
  };
  for (const Package& p : report.packages) {
    const std::string path = PackagePath(p, naming);
    for (const Measurement& m : p.measurements) {
      const std::string extra = fmt::format("{}; {} iterations", path, m.iterations);
      const bool smaller = better == Better::kSmaller;
      if (smaller) {
        entry(m.name, "ns/op", m.ns_per_op, extra);
        if (m.bytes_per_op) entry(m.name + " - B/op", "B/op", *m.bytes_per_op, extra);
        if (m.allocs_per_op) entry(m.name + " - allocs/op", "allocs/op", *m.allocs_per_op, extra);
      }
      for (const auto& [unit, value] : m.other_figures) {
        if (BiggerIsBetter(unit) != smaller) entry(m.name + " - " + unit, unit, value, extra);
      }
    }
  }
  out += first ? "]\n" : "\n]\n";
  return out;
}

}  // namespace report_export
