// Routines that abort and tests that outlive their time limit, run in the crash
// fixture as a user runs an executable: standard output and the status exactly,
// standard error for its fixed parts (addresses and paths vary from build to
// build).
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/harness.h"

#ifndef CH11_TARGET_OS
#define CH11_TARGET_OS "linux"
#endif

namespace crash {
namespace {

constexpr bool kWindows = std::string_view(CH11_TARGET_OS) == "windows";
#ifdef CRASH_THREAD_SANITIZER
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#ifdef CRASH_SANITIZER
constexpr bool kSanitizer = true;
#else
constexpr bool kSanitizer = false;
#endif

using harness::Launch;
using harness::MaskVarying;
using harness::Outcome;
using harness::RunProgram;

// The Windows build of the fixture, run under a launcher: some routines have no
// Windows form.
const bool kWindowsFixture = std::string_view(CRASH_FIXTURE).ends_with(".exe");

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

TEST(Crash, TimeOutTracesEveryRunnerThreadThenFinishesFiles) {
  // The test sleeps for hours at a time: the process ends only because the
  // limit ran out. The report comes first, so that nothing that happens to
  // the files can keep it from coming out.
  Outcome o = RunProgram(CRASH_FIXTURE, {"TestHang", "300"});
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.status, 2) << o.err;
  EXPECT_TRUE(
      MaskVarying(o.err).starts_with("panic: test timed out after 300ms\n"
                                     "running tests:\n"
                                     "\tTestHang (D.DDs)\n"
                                     "\n"
                                     "thread \"TestHang\":\n"))
      << o.err;
  EXPECT_TRUE(o.err.ends_with("\nfiles finished\n")) << o.err;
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
  EXPECT_TRUE(o.err.starts_with("panic: test timed out after 300ms\n")) << o.err;
  EXPECT_TRUE(o.err.ends_with("\nfiles finished\n")) << o.err;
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
      MaskVarying(o.err).starts_with("panic: test timed out after 300ms\n"
                                     "running tests:\n"
                                     "\tTestHangDeaf (D.DDs)\n"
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

TEST(Crash, FaultWhileFinishingFilesKeepsTheReportAndSaysSo) {
  // The timer itself faults while it finishes the files, after the report:
  // the report stands, a note says what became of the files, and the status
  // is still that of an abort.
  Outcome o = RunProgram(CRASH_FIXTURE, {"TestHang", "300", "fault-in-files"});
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.status, 2) << o.err;
  EXPECT_TRUE(MaskVarying(o.err).starts_with(
      "panic: test timed out after 300ms\nrunning tests:\n\tTestHang (D.DDs)\n\nthread "
      "\"TestHang\":\n"))
      << o.err;
  EXPECT_NE(ThreadAt(o.err, "timer"), std::string::npos) << o.err;
  EXPECT_TRUE(
      o.err.ends_with("\n...files not finished: fatal error while finishing them "
                      "(signal SIGSEGV: segmentation violation)\n"))
      << o.err;
  EXPECT_EQ(Count(o.err, "panic: "), 1) << o.err;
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
// passes: no passing line, no summary. So does a fault on its way when the run
// ends, and a test that hangs past the limit, with the report first and the
// files after it. A test whose thread ends without the test returning fails,
// with status 1.
TEST(Crash, EveryFaultOnEveryThreadEndsTheRunWithAReport) {
  struct Fault {
    const char* name;
    std::string panic;  // the whole first line of standard error, a pattern
    bool posix_only = false;
    // Slow to report (its capture is waited for): only where a place asks.
    bool slow = false;
  };
  const Fault faults[] = {
      {"null-write",
       R"(panic: runtime error: signal SIGSEGV: segmentation violation \(fault address 0x0\))"},
      {"abort", R"(panic: runtime error: signal SIGABRT: aborted)"},
      {"throw", R"(panic: uncaught exception of type std::runtime_error: thrown on purpose)"},
      {"stack-overflow",
       R"(panic: runtime error: signal SIGSEGV: stack overflow \(fault address 0x[0-9a-f]+\))"},
      {"divide-by-zero", R"(panic: runtime error: signal SIGFPE: integer divide by zero)"},
      // Its what() throws: reported at once, without the description.
      {"throw-unreadable",
       R"(panic: uncaught exception of type crash::\(anonymous namespace\)::UnreadableError )"
       R"(\(its description could not be read\))"},
      // Its capture takes long: no end of the run may overtake it.
      {"throw-slow",
       R"(panic: uncaught exception of type crash::\(anonymous namespace\)::SlowError: )"
       R"(slow to describe itself)"},
      // Its what() waits for a lock its own thread holds: the capture never
      // ends, and a healthy thread reports what it holds after a while.
      {"throw-blocking",
       R"(panic: uncaught exception of type crash::\(anonymous namespace\)::BlockingError )"
       R"(\(its description could not be read\))",
       false, true},
      // Stacks that cannot be walked: the capture's walk faults as well, and
      // ends with the frames it took; the fault is reported all the same.
      {"bad-stack-pointer",
       R"(panic: runtime error: signal SIGSEGV: segmentation violation \(fault address 0x10\))",
       true},
      {"overwritten-frames",
       R"(panic: runtime error: signal SIGSEGV: segmentation violation \(fault address 0x[0-9a-f]+\))",
       true},
  };
  enum class Shows { kFailure, kPass, kPassAndSummary };
  struct Place {
    const char* routine;
    const char* thread;       // as the report names it
    Shows shows;              // on standard output, besides the run line
    bool posix_only = false;  // a fork, or a thread that the C library starts
    // Only the fault that depends on the place (a stack overflow is told by
    // the thread's stack bounds), where starting the place is slow.
    bool overflow_only = false;
    bool in_this_build = true;
    // The faults it runs, when not all of them (slow ones only where named).
    std::vector<std::string> only = {};
    Launch::Output output = Launch::Output::kPipe;
  };
  const std::vector<std::string> kWithSlow = {
      "null-write",       "abort",      "throw",         "stack-overflow", "divide-by-zero",
      "throw-unreadable", "throw-slow", "throw-blocking"};
  const Place places[] = {
      {"TestFaultHere", "TestFaultHere", Shows::kFailure, false, false, true, kWithSlow},
      {"TestFaultInJoinedThread", "thread 1 of TestFaultInJoinedThread", Shows::kFailure, false,
       false, true, kWithSlow},
      {"TestFaultInDetachedThread", "thread 1 of TestFaultInDetachedThread", Shows::kFailure, false,
       false, true, kWithSlow},
      {"BenchmarkFault", "BenchmarkFault", Shows::kFailure},
      // The test has passed; its detached thread faults as the run's normal end
      // is about to claim the process: the fault still has it, even when its
      // capture takes longer than the end does.
      {"TestFaultAsTheRunEnds", "thread 1 of TestFaultAsTheRunEnds", Shows::kPass},
      // ... or when the system has delivered it but its capture has not begun:
      // the end asks the other threads first, and this one cannot answer.
      {"TestFaultDeliveredAsTheRunEnds",
       "thread 1 of TestFaultDeliveredAsTheRunEnds",
       Shows::kPass,
       true,
       false,
       true,
       {"null-write", "divide-by-zero"}},
      // ... and once the end holds the claim and has written PASS: the status
      // is still that of the fault.
      {"TestFaultAfterTheRunEnded", "thread 1 of TestFaultAfterTheRunEnded",
       Shows::kPassAndSummary},
      // The 400th thread keeps its name and its stack's bounds (an overflow is
      // told from other faults by them).
      {"TestFaultAfterManyThreads", "thread 400 of TestFaultAfterManyThreads", Shows::kFailure,
       false, true},
      // The child of a fork reports at once, as fully as its parent would.
      // It has no reporter thread and reports from the faulting thread, which
      // a thread sanitizer objects to (and to starting one after the fork).
      {"TestFaultInForkedChild", "TestFaultInForkedChild", Shows::kFailure, true, false,
       !kThreadSanitizer},
      // The C library starts a timer's callback thread with every signal
      // blocked, a fault included, unless the registry unblocks them. It
      // starts it past pthread_create, where a thread sanitizer does not
      // see it, and then cannot run the registry's instrumented code on it.
      {"TestFaultInTimerCallback", "thread 1 of TestFaultInTimerCallback", Shows::kFailure, true,
       false, !kThreadSanitizer},
      // Once a fault's capture has begun, a call that ends the process waits
      // for its report: it neither ends with the call's status nor before it.
      {"TestFaultThenExit0",
       "thread 1 of TestFaultThenExit0",
       Shows::kFailure,
       false,
       false,
       true,
       {"null-write", "throw"}},
      {"TestFaultThenExit1",
       "thread 1 of TestFaultThenExit1",
       Shows::kFailure,
       false,
       false,
       true,
       {"null-write"}},
      {"TestFaultThenQuickExit0",
       "thread 1 of TestFaultThenQuickExit0",
       Shows::kFailure,
       true,
       false,
       true,
       {"null-write"}},
      // After the test passed, in a thread-local destructor of its thread: the
      // thread keeps its name, and the main thread, joining it, reports at once.
      {"TestFaultInThreadLocalDestructor",
       "TestFaultInThreadLocalDestructor",
       Shows::kPass,
       false,
       false,
       true,
       {"null-write", "throw"}},
      // A thread_local destructor of a thread the test joins: the thread is
      // still registered, with its name, its alternate stack and its bounds.
      {"TestFaultWhileJoinedThreadEnds", "thread 1 of TestFaultWhileJoinedThreadEnds",
       Shows::kFailure, true},
      // The main thread faults too, as it is about to make the first report:
      // it makes that report (nobody else would), whole. It makes it from its
      // handler, which a thread sanitizer objects to (as for the forked child).
      {"TestFaultThenMainFaults",
       "thread 1 of TestFaultThenMainFaults",
       Shows::kFailure,
       false,
       false,
       !kThreadSanitizer,
       {"null-write"}},
      // Standard output is full, its reader waiting for the report: the report
      // does not wait for it, and the test's line follows whole once it drains.
      {"TestFaultWhileOutputFloods",
       "TestFaultWhileOutputFloods",
       Shows::kFailure,
       true,
       false,
       true,
       {"null-write"},
       Launch::Output::kDrainedLate},
  };
  struct Row {
    std::vector<std::string> args;
    std::string out;    // durations and the runner's own source lines masked
    std::string panic;  // empty: nothing on standard error
    // The line that names the thread, or for a time-out how the first listed
    // one's begins.
    std::string thread;
    int status = 2;
    // For a time-out only:
    std::vector<std::string> environment = {};
    int threads = 0;      // listed
    int unavailable = 0;  // listed without their stacks
    bool may_be_cut_short = false;
    Launch::Output output = Launch::Output::kPipe;
  };
  std::vector<Row> rows;
  for (const Fault& f : faults) {
    for (const Place& p : places) {
      if ((p.posix_only && kWindows) || !p.in_this_build) continue;
      if (p.overflow_only && std::string_view(f.name) != "stack-overflow") continue;
      if (f.posix_only && kWindows) continue;
      if (p.only.empty() ? f.slow
                         : std::find(p.only.begin(), p.only.end(), f.name) == p.only.end()) {
        continue;
      }
      const std::string routine = p.routine;
      const std::string message =
          "    routines.cc:" + std::to_string(LineOf("b.Failf(\"about to fault\")")) +
          ": about to fault\n";
      std::string out;
      if (routine.starts_with("Benchmark")) {
        out = "--- FAIL: " + routine + "\n" + message;
      } else if (p.shows == Shows::kFailure) {
        // Each test routine reports its message on the line after its name.
        const int line = LineOf("void " + routine + "(") + 1;
        out = "=== RUN   " + routine + "\n    routines.cc:" + std::to_string(line) +
              ": about to fault\n--- FAIL: " + routine + " (D.DDs)\n";
      } else {
        out = "=== RUN   " + routine + "\n--- PASS: " + routine + " (D.DDs)\n";
        if (p.shows == Shows::kPassAndSummary) out += "PASS\n";
      }
      Row row{{std::string("fault=") + f.name, routine},
              out,
              f.panic,
              "thread \"" + std::string(p.thread) + "\" (aborted):"};
      row.output = p.output;
      rows.push_back(row);
    }
  }
  const std::string kTimedOut = "panic: test timed out after 300ms";
  // The test, main and the timer, beside the threads a row starts.
  rows.push_back({{"TestHang", "300"}, "", kTimedOut, "thread \"TestHang\":", 2, {}, 3, 0});
  // Hundreds of threads are all listed, by name.
  rows.push_back({{"TestFaultAfterManyThreads", "300", "after-set-up"},
                  "",
                  kTimedOut,
                  "thread \"thread 400 of TestFaultAfterManyThreads\":",
                  2,
                  {},
                  403,
                  0});
  // Left out under the thread sanitizer for now: there the deaf threads'
  // listing came short when started through the harness (whole when started
  // by hand), and the allocator case did not end; neither is understood yet.
  if (!kWindows && !kThreadSanitizer) {
    // Threads that cannot answer are asked together and waited for once
    // (one at a time, sixty of them would outlast the case's limit). They
    // register in whatever order they start.
    rows.push_back(
        {{"TestHangWithDeafThreads", "300"}, "", kTimedOut, "thread \"thread ", 2, {}, 63, 60});
  }
  // Another thread holds the allocator's lock for good: the panic line and
  // the stacks need no allocation; naming the frames does, and is given up
  // after a while for the counters alone. With one arena every thread
  // shares the lock. Under a sanitizer the allocator is the sanitizer's,
  // and the row would not hold the lock it is about.
  if (!kSanitizer) {
    rows.push_back({{"TestHangWhileAllocatorLocked", "1000"},
                    "",
                    "panic: test timed out after 1s",
                    "thread \"thread 1 of TestHangWhileAllocatorLocked\":",
                    2,
                    {"GLIBC_TUNABLES=glibc.malloc.arena_max=1"},
                    4,
                    0,
                    true});
  }

  // The test's thread ends without the test returning: the test fails, with
  // what it reported and a line that says so (the runner's, decorated as the
  // messages are). Windows has no cancellation; its threads exit alone.
  const std::string kThreadEnded =
      "    test_state.cc:N: the test's thread ended without the test returning "
      "(it exited or was cancelled)\n";
  const auto message = [](const std::string& text) {
    return "    routines.cc:" + std::to_string(LineOf("t.Failf(\"" + text + "\")")) + ": " + text +
           "\n";
  };
  rows.push_back({{"TestEndThread"},
                  "--- FAIL: TestEndThread (D.DDs)\n" + kThreadEnded + "FAIL\n",
                  "",
                  "",
                  1});
  rows.push_back({{"TestFailThenEndThread"},
                  "--- FAIL: TestFailThenEndThread (D.DDs)\n" + message("about to end the thread") +
                      kThreadEnded + "FAIL\n",
                  "",
                  "",
                  1});
  rows.push_back({{"fault=null-write", "TestFailThenEndThread"},
                  "=== RUN   TestFailThenEndThread\n" + message("about to end the thread") +
                      kThreadEnded + "--- FAIL: TestFailThenEndThread (D.DDs)\nFAIL\n",
                  "",
                  "",
                  1});
  // A thread cancelled inside the thread sanitizer's wrapper of a blocking
  // call unwinds past the sanitizer's own bookkeeping, which then no longer
  // sees the locks that thread takes while it unregisters: a race it reports
  // where there is none.
  if (!kWindowsFixture && !kThreadSanitizer) {
    rows.push_back({{"TestCancelled"},
                    "--- FAIL: TestCancelled (D.DDs)\n" + message("about to be cancelled") +
                        kThreadEnded + "FAIL\n",
                    "",
                    "",
                    1});
  }

  static const std::regex runner_line(R"(test_state\.cc:\d+:)");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args[0] + (row.args.size() > 1 ? " " + row.args[1] : ""));
    harness::Launch launch;
    launch.environment = row.environment;
    launch.output = row.output;
    Outcome o = RunProgram(CRASH_FIXTURE, row.args, launch);
    EXPECT_EQ(o.status, row.status) << o.err;
    if (row.output == Launch::Output::kDrainedLate) {
      // The flood's lines are whole, and so are the runner's between them.
      static const std::regex flood("^(flood ?)+\n", std::regex::multiline);
      o.out = std::regex_replace(o.out, flood, "");
    }
    EXPECT_EQ(std::regex_replace(MaskVarying(o.out), runner_line, "test_state.cc:N:"), row.out);
    if (row.panic.empty()) {
      EXPECT_EQ(o.err, "");
      continue;
    }
    const std::vector<std::string> err = Lines(o.err);
    ASSERT_GE(err.size(), 4u) << o.err;
    EXPECT_TRUE(std::regex_match(err[0], std::regex(row.panic))) << o.err;
    // A time-out names the test it stopped before the traces; a fault names
    // it on standard output, and with one routine running lists none.
    const std::string listed =
        row.threads == 0 ? "" : "running tests:\n\t" + row.args[0] + " (D.DDs)\n";
    EXPECT_TRUE(
        MaskVarying(o.err.substr(err[0].size() + 1)).starts_with(listed + "\n" + row.thread))
        << o.err;
    EXPECT_EQ(Count(o.err, "running tests:"), row.threads == 0 ? 0 : 1) << o.err;
    EXPECT_EQ(Count(o.err, "panic: "), 1) << o.err;
    if (row.threads == 0) {
      EXPECT_EQ(Count(o.err, "cut short"), 0) << o.err;
      continue;
    }
    EXPECT_EQ(Count(o.err, "\nthread \""), row.threads) << o.err;
    EXPECT_EQ(Count(o.err, "\n(stack not available)\n"), row.unavailable) << o.err;
    EXPECT_EQ(Count(o.err, "left out"), 0) << o.err;
    // A report that the allocator's lock held up is cut short; one that got
    // through ends, as every other, once the files are finished.
    if (row.may_be_cut_short && !o.err.ends_with("\nfiles finished\n")) {
      EXPECT_TRUE(std::regex_search(
          o.err, std::regex("\n" + kRawFrames +
                            "\\.\\.\\.report cut short: the report did not finish in time\n$")))
          << o.err;
    } else {
      EXPECT_TRUE(o.err.ends_with("\nfiles finished\n")) << o.err;
    }
  }
}

// Routines running side by side (the fixture's stand-in for a parallel test
// beside the test that started it): a fault shows on standard output the
// lines of the routine its thread belongs to, and the report names every
// routine running, oldest first, after the trace; a time-out names them
// before the traces, however many there are.
TEST(Crash, ReportsNameEveryRunningRoutine) {
  struct Case {
    std::vector<std::string> args;
    std::string out;     // durations masked
    std::string thread;  // the aborted thread's line; empty for a time-out
    std::string listed;  // durations masked
  };
  const auto both = [](const std::string& test) {
    return "running tests:\n\t" + test + " (D.DDs)\n\tTestParallel (D.DDs)\n";
  };
  std::string many = "running tests:\n\tTestManyRunning (D.DDs)\n";
  for (int i = 0; i < 255; ++i) many += "\tTestManyRunning/" + std::to_string(i) + " (D.DDs)\n";
  many += "\t...and 45 more\n";
  std::vector<Case> cases = {
      {{"fault=null-write", "TestFaultInParallelTest"},
       "=== RUN   TestFaultInParallelTest\n--- FAIL: TestParallel (D.DDs)\n",
       "thread \"TestParallel\" (aborted):",
       both("TestFaultInParallelTest")},
      {{"fault=throw", "TestFaultInParallelTestsThread"},
       "=== RUN   TestFaultInParallelTestsThread\n--- FAIL: TestParallel (D.DDs)\n",
       "thread \"thread 1 of TestParallel\" (aborted):",
       both("TestFaultInParallelTestsThread")},
      {{"TestFaultInParallelTest", "300", "after-set-up"}, "", "", both("TestFaultInParallelTest")},
      {{"TestManyRunning", "300", "after-set-up"}, "", "", many},
  };
  // A thread a test starts is named after that test, not after the routine
  // published last; on Windows a starting thread names itself, without
  // knowing who started it.
  if (!kWindowsFixture) {
    cases.push_back({{"fault=null-write", "TestFaultInOwnThreadWhileAnotherRuns"},
                     "=== RUN   TestFaultInOwnThreadWhileAnotherRuns\n--- FAIL: "
                     "TestFaultInOwnThreadWhileAnotherRuns (D.DDs)\n",
                     "thread \"thread 2 of TestFaultInOwnThreadWhileAnotherRuns\" (aborted):",
                     both("TestFaultInOwnThreadWhileAnotherRuns")});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    Outcome o = RunProgram(CRASH_FIXTURE, c.args);
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_EQ(MaskVarying(o.out), c.out);
    const std::string err = MaskVarying(o.err);
    EXPECT_EQ(Count(err, "panic: "), 1) << o.err;
    if (c.thread.empty()) {
      EXPECT_TRUE(err.starts_with("panic: test timed out after 300ms\n" + c.listed + "\nthread \""))
          << o.err;
      EXPECT_TRUE(err.ends_with("\nfiles finished\n")) << o.err;
    } else {
      const std::vector<std::string> lines = Lines(err);
      ASSERT_GE(lines.size(), 4u) << o.err;
      EXPECT_EQ(lines[2], c.thread) << o.err;
      EXPECT_TRUE(err.ends_with("\n\n" + c.listed)) << o.err;
    }
  }
}

// A thread made by a raw clone shares its creator's thread-local storage,
// where the registry finds a thread's name and stack bounds: its fault is
// reported under its own kernel id, not under its creator's name. (No
// overflow: with no alternate stack of its own, it could not be reported.)
TEST(Crash, RawCloneThreadIsNamedByItsKernelId) {
  if (kWindowsFixture) GTEST_SKIP() << "no clone on Windows";
  // The address sanitizer's runtime keeps the thread's stack in the storage
  // the clone shares, and warns on standard error of the stack it finds.
  if (kSanitizer && !kThreadSanitizer) GTEST_SKIP() << "the clone shares the sanitizer's state";
  const int line = LineOf("void TestFaultInRawClone(") + 1;
  const std::string out = "=== RUN   TestFaultInRawClone\n    routines.cc:" + std::to_string(line) +
                          ": about to fault\n--- FAIL: TestFaultInRawClone (D.DDs)\n";
  for (const char* fault : {"null-write", "divide-by-zero"}) {
    SCOPED_TRACE(fault);
    Outcome o = RunProgram(CRASH_FIXTURE, {std::string("fault=") + fault, "TestFaultInRawClone"});
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_EQ(MaskVarying(o.out), out);
    const std::vector<std::string> err = Lines(o.err);
    ASSERT_GE(err.size(), 4u) << o.err;
    EXPECT_TRUE(std::regex_match(err[2], std::regex(R"(thread "thread \d+" \(aborted\):)")))
        << o.err;
    EXPECT_EQ(Count(o.err, "panic: "), 1) << o.err;
    EXPECT_EQ(Count(o.err, "cut short"), 0) << o.err;
  }
}

// The run's files are finished after the crash report, as the time-out
// finishes them, rather than lost: the test log is complete, the CPU profile
// and the trace are stopped, the profiles made at the end exist. (The profiles
// suite reads them with their tools.)
TEST(Crash, FinishesTheRunsFilesAfterTheReport) {
  harness::TempDir dir;
  const char* kFiles[] = {"cpu.prof", "trace.json", "mem.prof", "block.prof", "mutex.prof"};
  Outcome o = RunProgram(
      CRASH_FIXTURE,
      {"-test.run=^TestNullDereference$", "-test.testlogfile=" + (dir / "log"),
       "-test.cpuprofile=" + (dir / "cpu.prof"), "-test.trace=" + (dir / "trace.json"),
       "-test.memprofile=" + (dir / "mem.prof"), "-test.blockprofile=" + (dir / "block.prof"),
       "-test.mutexprofile=" + (dir / "mutex.prof")});
  EXPECT_EQ(o.status, 2) << o.err;
  EXPECT_TRUE(
      o.err.starts_with("panic: runtime error: signal SIGSEGV: segmentation violation "
                        "(fault address 0x0)\n\nthread \"TestNullDereference\""))
      << o.err;
  EXPECT_EQ(Count(o.err, "testing:"), 0) << o.err;
  EXPECT_EQ(harness::ReadFile(dir / "log"), "test-action log v1\nend\n");
  for (const char* file : kFiles) {
    EXPECT_FALSE(harness::ReadFile(dir / file).empty()) << file;
  }
  EXPECT_TRUE(harness::ReadFile(dir / "trace.json").ends_with("}\n")) << "an unfinished trace";
}

// A limit that every run exceeds: whatever the timer thread's timing, the run
// ends as a time-out, never as a pass. Repeated, since the old fault was a
// race that the timer lost now and then.
TEST(Crash, LimitPassedBeforeTheTestsEndedIsATimeOut) {
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    Outcome o = RunProgram(CRASH_FIXTURE, {"-test.run=^TestQuick$", "-test.timeout=1ns"});
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.status, 2) << o.err;
    // The test may have begun, or not yet.
    EXPECT_TRUE(std::regex_search(
        MaskVarying(o.err),
        std::regex(
            R"(^panic: test timed out after 1ns\n(running tests:\n\tTestQuick \(D\.DDs\)\n)?\nthread ")")))
        << o.err;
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
