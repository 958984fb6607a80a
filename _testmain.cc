// The executable's entry: records the package path, hands the runner the
// package's registration lists, and ends the process with the run's status.
#include <span>

#include "runner/registry.h"
#include "runner/run.h"

namespace ch11 {
void TestAdd(runner::TestHandle& t);
}  // namespace ch11

namespace {

const runner::PackagePathRecord package_path("vestrim/ch11");

runner::TestEntry tests[] = {
    {"TestAdd", ch11::TestAdd},
};

}  // namespace

int main(int argc, char** argv) {
  runner::Initialize(argc, argv);
  runner::Run run(runner::StandardHooks(), tests, std::span<runner::BenchmarkEntry>(),
                  std::span<runner::FuzzTargetEntry>(), std::span<runner::ExampleEntry>());
  runner::ExitProcess(run.Execute());
}
