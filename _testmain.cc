// The executable's entry: hands the runner the package's registration lists and
// ends the process with the run's status. The package path is recorded by the
// build (PACKAGE_PATH of runner_add_test_executable in CMakeLists.txt).
#include "ch11/add_test.h"
#include "runner/run.h"

namespace {

const runner::TestEntry tests[] = {
    {"TestAdd", ch11::TestAdd},
};

const runner::BenchmarkEntry benchmarks[] = {
    {"BenchmarkAdd", ch11::BenchmarkAdd},
    {"BenchmarkStringSprintf", ch11::BenchmarkStringSprintf},
    {"BenchmarkStringAdd", ch11::BenchmarkStringAdd},
    {"BenchmarkStringBuilder", ch11::BenchmarkStringBuilder},
};

}  // namespace

int main(int argc, char** argv) {
  runner::Initialize(argc, argv);
  runner::Run run(runner::StandardHooks(), tests, benchmarks);
  runner::ExitProcess(run.Execute());
}
