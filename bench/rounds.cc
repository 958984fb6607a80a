#include "bench/rounds.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "bench/loops.h"
#include "runner/handles.h"
#include "runner/run/measure.h"

namespace bench {
namespace {

// ---- Google Benchmark side -------------------------------------------------

// Feeds Google Benchmark's memory pass from the independent tally. The pass
// makes allocations of its own (its thread bookkeeping) between Start and Stop;
// an empty benchmark measures them once, and they are taken off every figure.
class TallyMemoryManager final : public benchmark::MemoryManager {
 public:
  void Start() override { start_ = ThreadTally(); }
  void Stop(Result& result) override {
    Tally d = ThreadTally() - start_;
    last_ = d;
    d.allocations -= std::min(d.allocations, overhead_.allocations);
    d.bytes -= std::min(d.bytes, overhead_.bytes);
    result.num_allocs = static_cast<int64_t>(d.allocations);
    result.total_allocated_bytes = static_cast<int64_t>(d.bytes);
    result.max_bytes_used = 0;
  }
  void Stop(Result* result) override { Stop(*result); }

  // Takes the last pass's whole tally as the overhead of every later pass.
  void TakeLastAsOverhead() { overhead_ = last_; }
  Tally overhead() const { return overhead_; }

 private:
  Tally start_;
  Tally last_;
  Tally overhead_;
};

TallyMemoryManager memory_manager;

// Not a plain name, so no row's key can take it.
constexpr const char* kOverheadName = "memory pass overhead";

void EmptyLoop(benchmark::State& state) {
  for (auto _ : state) {
  }
}

// Keeps the last iteration run that a call of RunSpecifiedBenchmarks reports.
class LastRun final : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration) continue;
      found_ = true;
      failed_ = r.error_occurred;
      sample_.ns_per_op = r.GetAdjustedRealTime();
      sample_.cpu_ns_per_op = r.GetAdjustedCPUTime();
      sample_.allocs_per_op = r.allocs_per_iter;
      sample_.bytes_per_op = 0;
      if (r.memory_result != nullptr && r.memory_result->num_allocs > 0) {
        // The memory pass ran num_allocs / allocs_per_iter iterations.
        double iterations = static_cast<double>(r.memory_result->num_allocs) / r.allocs_per_iter;
        sample_.bytes_per_op =
            static_cast<double>(r.memory_result->total_allocated_bytes) / iterations;
      }
    }
  }
  void Reset() { found_ = failed_ = false; }
  bool found() const { return found_ && !failed_; }
  const Sample& sample() const { return sample_; }

 private:
  bool found_ = false;
  bool failed_ = false;
  Sample sample_;
};

LastRun reporter;

// Google Benchmark never times our runner's row, so a routine registers under
// its own key, and every registered name is a distinct row key.
std::string GoogleBenchmarkName(const Layout& layout, size_t series) {
  const Series& s = layout.series()[series];
  if (s.kind != SeriesKind::kGoogleBenchmark) return s.key;
  return std::string(layout.groups()[s.routine].routine->key);
}

Sample RunGoogleBenchmark(const std::string& name) {
  reporter.Reset();
  benchmark::RunSpecifiedBenchmarks(&reporter, "^" + name + "(/|$)");
  if (!reporter.found()) {
    std::fprintf(stderr, "bench_compare: Google Benchmark gave no result for %s\n", name.c_str());
    std::exit(1);
  }
  return reporter.sample();
}

// Our routine under Google Benchmark's timer: each batch is one call of the
// routine with N set to the batch's iteration count, as our runner calls it.
void RegisterRoutine(const std::string& name, runner::BenchmarkRoutine routine) {
  // One handle for all of its calls, its first reset made here: the reset
  // allocates the first time, and that is not the routine's allocation.
  auto handle = std::make_shared<runner::BenchmarkHandle>();
  handle->ResetTimer();
  benchmark::RegisterBenchmark(name.c_str(),
                               [routine, handle](benchmark::State& state) {
                                 runner::BenchmarkHandle& b = *handle;
                                 while (state.KeepRunningBatch(state.max_iterations)) {
                                   b.N = state.max_iterations;
                                   routine(b);
                                 }
                               })
      ->UseRealTime()
      ->MinTime(kRoutineSeconds);
}

// ---- Our runner's side -----------------------------------------------------

runner::BenchmarkRoutine counted_routine = nullptr;
Tally counted_call;
int64_t counted_cpu_ns = 0;

int64_t ThreadCpuNanos() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Runs the routine and tallies, independently of the runner's counters, what
// the whole call asks of the allocator. The measurement's result is its final
// call's, and so is the tally left here.
void CountedCall(runner::BenchmarkHandle& b) {
  Tally before = ThreadTally();
  int64_t cpu_before = ThreadCpuNanos();
  counted_routine(b);
  counted_cpu_ns = ThreadCpuNanos() - cpu_before;
  counted_call = ThreadTally() - before;
}

struct OursResult {
  Sample sample;
  Sample independent;
  bool counts_equal = false;
};

OursResult RunOurs(const RoutineRow& routine) {
  counted_routine = routine.function;
  runner::BenchmarkHandle b;
  const runner::DurationOrCount target{.nanoseconds = static_cast<int64_t>(kRoutineSeconds * 1e9)};
  const runner::MeasurementResult measured = runner::Measure(CountedCall, b, target);
  const runner::BenchmarkFigures& r = measured.figures;
  if (measured.failed || r.n <= 0) {
    std::fprintf(stderr, "bench_compare: our runner's measurement of %s failed\n",
                 std::string(routine.key).c_str());
    std::exit(1);
  }
  OursResult out;
  const double n = static_cast<double>(r.n);
  const auto per_op = [&](uint64_t total) {
    // Per-op memory figures as the runner's report forms them: whole numbers.
    return static_cast<double>(total / static_cast<uint64_t>(r.n));
  };
  out.sample.ns_per_op = static_cast<double>(r.elapsed_ns) / n;
  out.sample.bytes_per_op = per_op(r.allocated_bytes);
  out.sample.allocs_per_op = per_op(r.allocations);
  out.sample.cpu_ns_per_op = static_cast<double>(counted_cpu_ns) / n;
  out.independent.bytes_per_op = per_op(counted_call.bytes);
  out.independent.allocs_per_op = per_op(counted_call.allocations);
  out.counts_equal =
      r.allocations == counted_call.allocations && r.allocated_bytes == counted_call.bytes;
  return out;
}

// Cycles per pass of every row with a pass loop: from the cycle counter where
// it can be read for all of them, else from each row's time and the calibrated
// clock rate, so that the rows of one round are always comparable.
void CountCycles(const Layout& layout, RoundRecord& record) {
  constexpr int64_t kPasses = 100'000'000;
  record.cycles_per_ns = CalibratedCyclesPerNs();
  std::vector<std::pair<size_t, int64_t>> counted;
  bool all_counted = true;
  for (const Group& g : layout.groups()) {
    auto count = [&](size_t series, PassLoop passes) {
      if (passes == nullptr) return;
      int64_t cycles = CountedCycles(passes, kPasses);
      all_counted = all_counted && cycles > 0;
      counted.emplace_back(series, cycles);
    };
    count(g.ours, g.routine->passes);
    for (size_t i : g.peers) count(i, layout.series()[i].loop->passes);
    for (size_t i : g.floors) count(i, layout.series()[i].loop->passes);
  }
  record.cycle_counter = all_counted && !counted.empty();
  for (const auto& [series, cycles] : counted) {
    Sample& s = record.samples[series];
    s.cycles_per_op = record.cycle_counter ? static_cast<double>(cycles) / kPasses
                                           : s.ns_per_op * record.cycles_per_ns;
  }
}

}  // namespace

void RegisterWithGoogleBenchmark(const Layout& layout) {
  benchmark::RegisterMemoryManager(&memory_manager);
  benchmark::RegisterBenchmark(kOverheadName, EmptyLoop)->Iterations(16);
  RunGoogleBenchmark(kOverheadName);
  memory_manager.TakeLastAsOverhead();
  for (const Group& g : layout.groups()) {
    RegisterRoutine(GoogleBenchmarkName(layout, g.gb), g.routine->function);
    for (const auto* loops : {&g.peers, &g.floors}) {
      for (size_t i : *loops) {
        benchmark::RegisterBenchmark(GoogleBenchmarkName(layout, i).c_str(),
                                     layout.series()[i].loop->function)
            ->UseRealTime()
            ->MinTime(kPeerSeconds);
      }
    }
  }
}

Tally GoogleBenchmarkOwnAllocations() { return memory_manager.overhead(); }

RoundRecord RunRound(const Layout& layout, int round) {
  RoundRecord record;
  record.samples.resize(layout.series().size());
  record.counts_equal.resize(layout.groups().size());
  const bool ours_first = round % 2 == 0;
  for (size_t gi = 0; gi < layout.groups().size(); gi++) {
    const Group& g = layout.groups()[gi];
    std::fprintf(stderr, "round %d: %s\n", round + 1, std::string(g.routine->key).c_str());
    for (int k = 0; k < 2; k++) {
      if ((k == 0) == ours_first) {
        OursResult ours = RunOurs(*g.routine);
        record.samples[g.ours] = ours.sample;
        record.samples[g.count] = ours.independent;
        record.counts_equal[gi] = ours.counts_equal;
      } else {
        record.samples[g.gb] = RunGoogleBenchmark(GoogleBenchmarkName(layout, g.gb));
      }
    }
    for (const auto* loops : {&g.peers, &g.floors}) {
      for (size_t i : *loops) {
        record.samples[i] = RunGoogleBenchmark(GoogleBenchmarkName(layout, i));
      }
    }
  }
  CountCycles(layout, record);
  return record;
}

}  // namespace bench
