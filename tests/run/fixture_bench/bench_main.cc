// The benchmark fixture's entry.
#include "runner/run.h"

namespace bench_fixture {
// Defined in bench_fixture.cc and declared by hand here, so each signature must stay the same as
// its definition; a changed parameter list still compiles and fails only at link time.
void BenchmarkFamily(runner::BenchmarkHandle& b);
void BenchmarkFigures(runner::BenchmarkHandle& b);
void BenchmarkParallel(runner::BenchmarkHandle& b);
void BenchmarkAllocs(runner::BenchmarkHandle& b);
void BenchmarkChildFails(runner::BenchmarkHandle& b);
}  // namespace bench_fixture

namespace {

const runner::BenchmarkEntry benchmarks[] = {
    {"BenchmarkFamily", bench_fixture::BenchmarkFamily},
    {"BenchmarkFigures", bench_fixture::BenchmarkFigures},
    {"BenchmarkParallel", bench_fixture::BenchmarkParallel},
    {"BenchmarkAllocs", bench_fixture::BenchmarkAllocs},
    {"BenchmarkChildFails", bench_fixture::BenchmarkChildFails},
};

}  // namespace

int main(int argc, char** argv) {
  runner::Initialize(argc, argv);
  // The empty braces stand in the tests' position, which keeps the benchmarks in the third.
  runner::Run run(runner::StandardHooks(), {}, benchmarks);
  runner::ExitProcess(run.Execute());
}
