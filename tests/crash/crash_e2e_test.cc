// Routines that abort and tests that outlive their time limit, run in the crash
// fixture as a user runs an executable: standard output and the status exactly,
// standard error for its fixed parts (addresses and paths vary from build to
// build).
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace crash {
namespace {

using harness::MaskVarying;
using harness::Outcome;
using harness::RunProgram;

// The line of routines.cc that holds `text`.
int LineOf(const std::string& text) { return harness::LineOf(CRASH_ROUTINES_SOURCE, text); }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The numbers of the frames named `function` (a clone suffix may follow) whose
// source position is routines.cc at `line`.
std::vector<int> FramesAt(const std::string& trace, const std::string& function, int line) {
  static const std::regex frame(R"(#(\d+) +0x[0-9a-f]{16} (.*))");
  const std::string position = "routines.cc:" + std::to_string(line);
  std::vector<std::string> lines = Lines(trace);
  std::vector<int> numbers;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    std::smatch m;
    if (!std::regex_match(lines[i], m, frame) || !m.str(2).starts_with(function)) continue;
    // A path ends in the file's base name after either separator (Windows
    // builds write backslashes).
    const std::string& where = lines[i + 1];
    if (where.starts_with("        ") && where.ends_with(position) &&
        where.size() > position.size() &&
        (where[where.size() - position.size() - 1] == '/' ||
         where[where.size() - position.size() - 1] == '\\')) {
      numbers.push_back(std::stoi(m.str(1)));
    }
  }
  return numbers;
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

struct AbortCase {
  const char* routine;
  std::string out;    // durations masked
  std::string panic;  // a pattern for the whole first line of standard error
  std::string function;
  std::string statement;  // text on the line of routines.cc the trace must show
  bool innermost;         // the routine's frame is the first of the trace
};

TEST(Crash, AbortedRoutineReportsItselfAndEndsWithStatusTwo) {
  const std::string kSegfault =
      R"(panic: runtime error: signal SIGSEGV: segmentation violation \(fault address 0x0\))";
  const std::string kThrowMessage =
      "    routines.cc:" + std::to_string(LineOf("about to throw")) + ": about to throw\n";
  const std::string kNullMessage =
      "    routines.cc:" + std::to_string(LineOf("about to dereference")) +
      ": about to dereference null\n";
  // clang-format off
  const AbortCase cases[] = {
      {"TestThrow", "--- FAIL: TestThrow (D.DDs)\n" + kThrowMessage,
       R"(panic: uncaught exception of type std::runtime_error: index out of range \[5\] with length 3)",
       "crash::TestThrow(runner::TestHandle&)", "CheckIndex(5, 3);", false},
      {"TestThrowInt", "--- FAIL: TestThrowInt (D.DDs)\n",
       R"(panic: uncaught exception of type int)",
       "crash::TestThrowInt(runner::TestHandle&)", "throw 42;", true},
      {"TestNullDereference", "--- FAIL: TestNullDereference (D.DDs)\n" + kNullMessage,
       kSegfault, "crash::TestNullDereference(runner::TestHandle&)", "*p = 1;", true},
      {"TestAbort", "--- FAIL: TestAbort (D.DDs)\n",
       R"(panic: runtime error: signal SIGABRT: aborted)",
       "crash::TestAbort(runner::TestHandle&)", "std::abort();", false},
      {"TestDivideByZero", "--- FAIL: TestDivideByZero (D.DDs)\n",
       R"(panic: runtime error: signal SIGFPE: integer divide by zero)",
       "crash::TestDivideByZero(runner::TestHandle&)", "dividend / divisor", true},
      {"TestStackOverflow", "--- FAIL: TestStackOverflow (D.DDs)\n",
       R"(panic: runtime error: signal SIGSEGV: stack overflow \(fault address 0x[0-9a-f]+\))",
       "crash::TestStackOverflow(runner::TestHandle&)", "if (keep_recursing) TestStackOverflow(t);",
       false},
      // A benchmark has no test line; its failure line stands in for it.
      {"BenchmarkSegfault", "--- FAIL: BenchmarkSegfault\n",
       kSegfault, "crash::BenchmarkSegfault(runner::BenchmarkHandle&)", "*p = static_cast<int>(i);",
       true},
  };
  // clang-format on
  for (const AbortCase& c : cases) {
    SCOPED_TRACE(c.routine);
    // A limit is armed that does not run out: it changes nothing, and it is
    // what hands the fixture's files to the time-out, so that an abort which
    // wrongly took the time-out's way out would show their end.
    Outcome o = RunProgram(CRASH_FIXTURE, {c.routine, "60000"});

    EXPECT_EQ(MaskVarying(o.out), c.out);
    EXPECT_EQ(o.status, 2) << o.err;

    const std::vector<std::string> err = Lines(o.err);
    ASSERT_GE(err.size(), 4u) << o.err;
    EXPECT_TRUE(std::regex_match(err[0], std::regex(c.panic))) << err[0];
    EXPECT_EQ(err[1], "");
    EXPECT_EQ(err[2], "thread \"" + std::string(c.routine) + "\" (aborted):");
    EXPECT_EQ(Count(o.err, "panic: "), 1) << o.err;
    // Nothing of the time-out's end (finishing the files) happens for an abort.
    EXPECT_EQ(Count(o.err, "files finished"), 0);

    std::vector<int> frames = FramesAt(o.err, c.function, LineOf(c.statement));
    ASSERT_FALSE(frames.empty()) << "no frame of " << c.function << " at its line in\n" << o.err;
    if (c.innermost) {
      EXPECT_EQ(frames.front(), 0) << o.err;
    }
  }
}

TEST(Crash, UncaughtExceptionTraceStartsAtTheThrowSite) {
  Outcome o = RunProgram(CRASH_FIXTURE, {"TestThrow"});
  // Frames of the exception machinery are left out; the thrower comes first.
  EXPECT_TRUE(std::regex_search(
      o.err,
      std::regex(
          R"(\(aborted\):\n#0 +0x[0-9a-f]+ crash::\(anonymous namespace\)::CheckIndex\(int, int\))")))
      << o.err;
  EXPECT_EQ(Count(o.err, "__cxa_throw"), 0) << o.err;
}

// The position of `thread "NAME":` in a time-out report, npos when missing.
std::size_t ThreadAt(const std::string& err, const std::string& name) {
  return err.find("\nthread \"" + name + "\":\n");
}

TEST(Crash, TimeOutFinishesFilesThenTracesEveryRunnerThread) {
  // The test sleeps for hours at a time: the process ends only because the
  // limit ran out.
  Outcome o = RunProgram(CRASH_FIXTURE, {"TestHang", "300"});
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.status, 2) << o.err;
  EXPECT_TRUE(
      o.err.starts_with("files finished\n"
                        "panic: test timed out after 300ms\n"
                        "\n"
                        "thread \"TestHang\":\n"))
      << o.err;
  const std::size_t test = ThreadAt(o.err, "TestHang");
  const std::size_t main = ThreadAt(o.err, "main");
  const std::size_t timer = ThreadAt(o.err, "timer");
  EXPECT_NE(main, std::string::npos) << o.err;
  EXPECT_NE(timer, std::string::npos) << o.err;
  EXPECT_LT(test, main);
  EXPECT_LT(main, timer);
  EXPECT_EQ(Count(o.err, "\nthread \""), 3) << o.err;
  EXPECT_EQ(Count(o.err, "(stack not available)"), 0) << o.err;

  std::vector<int> frames =
      FramesAt(o.err.substr(test, main - test), "crash::TestHang(runner::TestHandle&)",
               LineOf("for (;;) std::this_thread::sleep_for"));
  EXPECT_FALSE(frames.empty()) << o.err;
}

TEST(Crash, FaultDuringTheTimeOutLeavesTheTimeOutTheOnlyReport) {
  // The test faults while the timer finishes the files: the time-out has the
  // end of the process already, and the fault must not make a second report.
  Outcome o = RunProgram(CRASH_FIXTURE, {"TestCrashWhileTimerFires", "300"});
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.status, 2) << o.err;
  EXPECT_TRUE(o.err.starts_with("files finished\npanic: test timed out after 300ms\n")) << o.err;
  EXPECT_EQ(Count(o.err, "panic: "), 1) << o.err;
  EXPECT_EQ(Count(o.err, "SIGSEGV"), 0) << o.err;
  EXPECT_NE(ThreadAt(o.err, "TestCrashWhileTimerFires"), std::string::npos) << o.err;
}

TEST(Crash, TimeOutDoesNotWaitForAThreadThatCannotAnswer) {
  // The test blocks every signal: its stack cannot be taken, and the time-out
  // must end the process without it.
  Outcome o = RunProgram(CRASH_FIXTURE, {"TestHangDeaf", "300"});
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.status, 2) << o.err;
  EXPECT_TRUE(
      o.err.starts_with("files finished\n"
                        "panic: test timed out after 300ms\n"
                        "\n"
                        "thread \"TestHangDeaf\":\n"
                        "(stack not available)\n"
                        "\n"
                        "thread \"main\":\n"))
      << o.err;
  EXPECT_NE(ThreadAt(o.err, "timer"), std::string::npos) << o.err;
}

// The counters of a report cut short, frame after frame, without names.
const std::string kRawFrames = R"((#\d+ +0x[0-9a-f]{16}\n)+)";

TEST(Crash, FaultWhileFinishingFilesEndsWithARawReport) {
  // The timer itself faults while it ends the process: the one report left is
  // its own fault's, without names, and the status is still that of an abort.
  Outcome o = RunProgram(CRASH_FIXTURE, {"TestHang", "300", "fault-in-files"});
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.status, 2) << o.err;
  EXPECT_TRUE(std::regex_match(
      o.err, std::regex("panic: runtime error: signal SIGSEGV: segmentation violation "
                        "\\(fault address 0x0\\)\n\nthread \"timer\" \\(aborted\\):\n" +
                        kRawFrames +
                        "\\.\\.\\.report cut short: fatal error while reporting the time-out\n")))
      << o.err;
}

TEST(Crash, FaultWhileReportingKeepsTheOriginalFault) {
  // What the report reads of the test faults: the reporter's own fault must not
  // hide the test's, whose error, thread and counters still come out.
  Outcome o = RunProgram(CRASH_FIXTURE, {"fault=divide-by-zero", "TestFaultAndBreakTheReport"});
  EXPECT_EQ(o.out, "=== RUN   TestFaultAndBreakTheReport\n");
  EXPECT_EQ(o.status, 2) << o.err;
  EXPECT_TRUE(std::regex_match(
      o.err,
      std::regex(
          "panic: runtime error: signal SIGSEGV: segmentation violation "
          "\\(fault address 0x0\\)\n\nthread \"TestFaultAndBreakTheReport\" \\(aborted\\):\n" +
          kRawFrames +
          "\\.\\.\\.report cut short: fatal error while reporting \\(signal SIGSEGV: "
          "segmentation violation\\)\n")))
      << o.err;
}

// Every way a routine can abort, on every thread it can abort on, ends the run
// with the crash report naming that thread and status 2, and nothing that
// passes: no passing line, no summary. So does a test that hangs past the
// limit, after the files are finished.
TEST(Crash, EveryFaultOnEveryThreadEndsTheRunWithAReport) {
  struct Fault {
    const char* name;
    std::string panic;  // the whole first line of standard error, a pattern
  };
  const Fault faults[] = {
      {"null-write",
       R"(panic: runtime error: signal SIGSEGV: segmentation violation \(fault address 0x0\))"},
      {"abort", R"(panic: runtime error: signal SIGABRT: aborted)"},
      {"throw", R"(panic: uncaught exception of type std::runtime_error: thrown on purpose)"},
      {"stack-overflow",
       R"(panic: runtime error: signal SIGSEGV: stack overflow \(fault address 0x[0-9a-f]+\))"},
      {"divide-by-zero", R"(panic: runtime error: signal SIGFPE: integer divide by zero)"},
  };
  struct Place {
    const char* routine;
    const char* thread;  // as the report names it
  };
  const Place places[] = {
      {"TestFaultHere", "TestFaultHere"},
      {"TestFaultInJoinedThread", "thread 1 of TestFaultInJoinedThread"},
      {"TestFaultInDetachedThread", "thread 1 of TestFaultInDetachedThread"},
      {"BenchmarkFault", "BenchmarkFault"},
  };
  struct Row {
    std::vector<std::string> args;
    std::string out;  // durations masked
    std::string panic;
    std::string thread;  // the line that names the thread
  };
  std::vector<Row> rows;
  for (const Fault& f : faults) {
    for (const Place& p : places) {
      const std::string routine = p.routine;
      const std::string message =
          "    routines.cc:" + std::to_string(LineOf("b.Failf(\"about to fault\")")) +
          ": about to fault\n";
      std::string out;
      if (routine.starts_with("Benchmark")) {
        out = "--- FAIL: " + routine + "\n" + message;
      } else {
        // Each test routine reports its message on the line after its name.
        const int line = LineOf("void " + routine + "(") + 1;
        out = "=== RUN   " + routine + "\n    routines.cc:" + std::to_string(line) +
              ": about to fault\n--- FAIL: " + routine + " (D.DDs)\n";
      }
      rows.push_back({{std::string("fault=") + f.name, routine},
                      out,
                      f.panic,
                      "thread \"" + std::string(p.thread) + "\" (aborted):"});
    }
  }
  rows.push_back({{"TestHang", "300"}, "", "files finished", ""});

  for (const Row& row : rows) {
    SCOPED_TRACE(row.args[0] + " " + row.args[1]);
    Outcome o = RunProgram(CRASH_FIXTURE, row.args);
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_EQ(MaskVarying(o.out), row.out);
    const std::vector<std::string> err = Lines(o.err);
    ASSERT_GE(err.size(), 4u) << o.err;
    EXPECT_TRUE(std::regex_match(err[0], std::regex(row.panic))) << o.err;
    if (row.thread.empty()) {  // the time-out
      EXPECT_EQ(err[1], "panic: test timed out after 300ms") << o.err;
      EXPECT_EQ(err[3], "thread \"TestHang\":") << o.err;
    } else {
      EXPECT_EQ(err[2], row.thread) << o.err;
      EXPECT_EQ(Count(o.err, "panic: "), 1) << o.err;
      EXPECT_EQ(Count(o.err, "cut short"), 0) << o.err;
    }
  }
}

TEST(Crash, DisarmedLimitDoesNotFire) {
  // The fixture waits three times the limit after disarming it.
  Outcome o = RunProgram(CRASH_FIXTURE, {"TestQuick", "300", "disarm"});
  EXPECT_EQ(o.out, "PASS\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);
}

}  // namespace
}  // namespace crash
