// The benchmark call protocol and the choice of iteration counts. One call runs
// under the process-wide benchmark lock with the timer running around the
// routine; one measurement is one or more calls, and its result is the last one.
#pragma once

#include <cstdint>
#include <mutex>

#include "runner/base/sync.h"
#include "runner/cli/value_forms.h"
#include "runner/handles.h"
#include "runner/registry.h"
#include "runner/report/report.h"
#include "runner/run/bench_state.h"

namespace runner {

inline constexpr int64_t kMaxIterations = 1'000'000'000;

// The next call's N from the last call's N and time, in the duration form:
// scale to the target, add a fifth, grow at most 100-fold and at least by one,
// and never above kMaxIterations. A time of zero or less counts as 1 ns.
int64_t PredictNextN(int64_t last_n, int64_t last_ns, int64_t target_ns);

// Only one benchmark call runs at a time in the whole process.
Mutex& BenchmarkLock();

// What a measurement ends with: its final call's figures.
struct MeasurementResult {
  BenchmarkFigures figures;
  bool failed = false;
};

using internal::BenchRoutine;

// One call with N = n: lock, collect, set N, reset and start the timer, call,
// stop the timer, unlock. A call made inside another call on the same thread
// (a child's, while its parent's routine waits in RunChild) runs under the
// lock that the enclosing call holds: still one call at a time.
void CallOnce(BenchRoutine routine, BenchmarkHandle& b, int64_t n);

// Whether the calling thread is inside a call of `b`'s routine (and not in a
// child's call it made), where RunChild may measure a child.
bool InCallOf(const BenchmarkHandle& b);

// The calls after a measurement's first (N = 1) call, which the caller has made
// on `b` already, until `target` (a duration or an iteration count) is reached;
// returns the final call's figures.
MeasurementResult ContinueMeasurement(BenchRoutine routine, BenchmarkHandle& b,
                                      const DurationOrCount& target);

// A whole measurement: the first call, then ContinueMeasurement.
MeasurementResult Measure(BenchRoutine routine, BenchmarkHandle& b, const DurationOrCount& target);

}  // namespace runner
