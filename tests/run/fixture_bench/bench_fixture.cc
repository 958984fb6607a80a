// Benchmarks that use every further call of the benchmark handle: children
// (repeated, renamed, nested, failing), bytes per iteration, figures of their
// own, parallel loops and memory columns on request. Their figures other than
// time and throughput are fixed, so a report compares whole once those are
// masked.
#include <atomic>
#include <cstdint>
#include <new>

#include "runner/handles.h"

namespace bench_fixture {
namespace {

// Enough work per iteration that a call of ten iterations reads a time
// above zero on any clock.
void Work(runner::BenchmarkHandle& b) {
  for (int64_t i = 0; i < b.N; i++) {
    for (int k = 0; k < 64; k++) {
      int64_t v = i * k;
      runner::Keep(v);
    }
  }
}

}  // namespace

void BenchmarkFamily(runner::BenchmarkHandle& b) {
  b.RunChild("small", [](runner::BenchmarkHandle& b) {
    b.SetBytesPerIteration(4);
    Work(b);
  });
  b.RunChild("two words", Work);
  b.RunChild("small", Work);
  b.RunChild("outer", [](runner::BenchmarkHandle& b) { b.RunChild("inner", Work); });
}

void BenchmarkFigures(runner::BenchmarkHandle& b) {
  b.ReportFigure(99, "dropped/op");  // the reset below drops it
  b.ResetTimer();
  Work(b);
  b.ReportFigure(2, "hits/op");
  b.ReportFigure(1500, "items/s");
  b.ReportFigure(0.25, "hits/op");
}

void BenchmarkParallel(runner::BenchmarkHandle& b) {
  std::atomic<int64_t> iterations{0};
  std::atomic<int> threads{0};
  b.RunParallel([&](runner::ParallelIterations& it) {
    threads++;
    int64_t mine = 0;
    while (it.Next()) {
      int64_t v = mine++;
      runner::Keep(v);
    }
    iterations += mine;
  });
  if (iterations != b.N) b.Failf("ran %d iterations of %d", iterations.load(), b.N);
  b.ReportFigure(threads.load(), "threads");
}

// One block of 64 bytes per iteration.
void BenchmarkAllocs(runner::BenchmarkHandle& b) {
  b.ReportAllocations();
  for (int64_t i = 0; i < b.N; i++) {
    void* p = ::operator new(64);
    runner::Keep(p);
    ::operator delete(p);
  }
}

void BenchmarkChildFails(runner::BenchmarkHandle& b) {
  b.RunChild("good", Work);
  b.RunChild("bad", [](runner::BenchmarkHandle& b) { b.Failf("bad child at N=%d", b.N); });
  b.RunChild("after", Work);
}

}  // namespace bench_fixture
