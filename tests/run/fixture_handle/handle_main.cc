// The handle fixture's entry.
#include "runner/run.h"

namespace handle {
// Bodies are in handle_tests.cc; these hand-written declarations must match them, or the table
// below leaves unresolved names at link time.
void TestLogs(runner::TestHandle& t);
void TestLogsThenFails(runner::TestHandle& t);
void TestStops(runner::TestHandle& t);
void TestStopOffItsThread(runner::TestHandle& t);
void TestSkips(runner::TestHandle& t);
void TestSkipAfterFailure(runner::TestHandle& t);
void TestChildren(runner::TestHandle& t);
void TestParallelChildren(runner::TestHandle& t);
// Each child waits up to 20 seconds for the other, so running this with -test.parallel=1 makes it
// fail.
void TestParallelMeet(runner::TestHandle& t);
void TestTopParallelA(runner::TestHandle& t);
void TestTopParallelB(runner::TestHandle& t);
void TestSerial(runner::TestHandle& t);
void TestCleanupsAndTempDir(runner::TestHandle& t);
void TestChecks(runner::TestHandle& t);
void TestFormats(runner::TestHandle& t);
void TestRunsAsked(runner::TestHandle& t);
}  // namespace handle

namespace {

// The name strings are what selection and the report use, and the compiler does not check them
// against the routines, so a rename has to change both. TestSerial stands after the two top-level
// parallel tests, which pause at RunInParallel before they log.
const runner::TestEntry tests[] = {
    {"TestLogs", handle::TestLogs},
    {"TestLogsThenFails", handle::TestLogsThenFails},
    {"TestStops", handle::TestStops},
    {"TestStopOffItsThread", handle::TestStopOffItsThread},
    {"TestSkips", handle::TestSkips},
    {"TestSkipAfterFailure", handle::TestSkipAfterFailure},
    {"TestChildren", handle::TestChildren},
    {"TestParallelChildren", handle::TestParallelChildren},
    {"TestParallelMeet", handle::TestParallelMeet},
    {"TestTopParallelA", handle::TestTopParallelA},
    {"TestTopParallelB", handle::TestTopParallelB},
    {"TestSerial", handle::TestSerial},
    {"TestCleanupsAndTempDir", handle::TestCleanupsAndTempDir},
    {"TestChecks", handle::TestChecks},
    {"TestFormats", handle::TestFormats},
    {"TestRunsAsked", handle::TestRunsAsked},
};

}  // namespace

int main(int argc, char** argv) {
  // Must come before the Run is made: a run executed without it is refused.
  runner::Initialize(argc, argv);
  runner::Run run(runner::StandardHooks(), tests);
  runner::ExitProcess(run.Execute());
}
