// The executable's entry: records the package path, hands the runner the
// package's registration lists, and ends the process with the run's status.
#include <span>

#include "runner/registry.h"
#include "runner/run.h"

namespace ch11 {
void TestAdd(runner::TestHandle& t);
void BenchmarkAdd(runner::BenchmarkHandle& bb);
void BenchmarkStringSprintf(runner::BenchmarkHandle& b);
void BenchmarkStringAdd(runner::BenchmarkHandle& b);
void BenchmarkStringBuilder(runner::BenchmarkHandle& b);
}  // namespace ch11

namespace {

const runner::PackagePathRecord package_path("vestrim/ch11");

runner::TestEntry tests[] = {
    {"TestAdd", ch11::TestAdd},
};

runner::BenchmarkEntry benchmarks[] = {
    {"BenchmarkAdd", ch11::BenchmarkAdd},
    {"BenchmarkStringSprintf", ch11::BenchmarkStringSprintf},
    {"BenchmarkStringAdd", ch11::BenchmarkStringAdd},
    {"BenchmarkStringBuilder", ch11::BenchmarkStringBuilder},
};

}  // namespace

int main(int argc, char** argv) {
  runner::Initialize(argc, argv);
  runner::Run run(runner::StandardHooks(), tests, benchmarks, std::span<runner::FuzzTargetEntry>(),
                  std::span<runner::ExampleEntry>());
  runner::ExitProcess(run.Execute());
}
