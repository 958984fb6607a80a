// The fault fixture's entry: the package's own test and BenchmarkAdd over the
// broken add of add_faults.cc, and a benchmark that reports a failure, which
// none of the package's benchmarks can.
#include "ch11/add_test.h"
#include "runner/run.h"

namespace {

void BenchmarkFails(runner::BenchmarkHandle& b) {
  if (b.N > 0) b.Failf("wanted %d calls, made %d", 3, 4);
}

const runner::TestEntry tests[] = {
    {"TestAdd", ch11::TestAdd},
};

const runner::BenchmarkEntry benchmarks[] = {
    {"BenchmarkAdd", ch11::BenchmarkAdd},
    {"BenchmarkFails", BenchmarkFails},
};

}  // namespace

int main(int argc, char** argv) {
  runner::Initialize(argc, argv);
  runner::Run run(runner::StandardHooks(), tests, benchmarks);
  runner::ExitProcess(run.Execute());
}
