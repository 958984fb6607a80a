// The benchmark call protocol and the choice of iteration counts. One call runs
// under the process-wide benchmark lock with the timer running around the
// routine; one measurement is one or more calls, and its result is the last one.
#pragma once

#include <cstdint>
#include <mutex>

#include "runner/handles.h"
#include "runner/profiles/sync.h"
#include "runner/registry.h"

namespace runner {

// How long, or how many iterations, a measurement aims for.
struct BenchTarget {
  bool is_count = false;
  int64_t count = 0;                   // when is_count
  int64_t duration_ns = 1'000'000'000;  // otherwise
};

inline constexpr int64_t kMaxIterations = 1'000'000'000;

// The next call's N from the last call's N and time, in the duration form:
// scale to the target, add a fifth, grow at most 100-fold and at least by one,
// and never above kMaxIterations. A time of zero or less counts as 1 ns.
int64_t PredictNextN(int64_t last_n, int64_t last_ns, int64_t target_ns);

// Only one benchmark call runs at a time in the whole process.
profiles::Mutex& BenchmarkLock();

struct MeasurementResult {
  int64_t n = 0;
  int64_t elapsed_ns = 0;
  uint64_t allocations = 0;
  uint64_t allocated_bytes = 0;
  bool failed = false;
};

class Measurement {
 public:
  // One call with N = n: lock, collect, set N, reset and start the timer, call,
  // stop the timer, unlock.
  static void CallOnce(BenchmarkRoutine routine, BenchmarkHandle& b, int64_t n);

  // The calls after a measurement's first (N = 1) call, which the caller has
  // made on `b` already; returns the final call's figures.
  static MeasurementResult Continue(BenchmarkRoutine routine, BenchmarkHandle& b,
                                    const BenchTarget& target);

  // A whole measurement: the first call, then Continue.
  static MeasurementResult Run(BenchmarkRoutine routine, BenchmarkHandle& b,
                               const BenchTarget& target);

  // What the handle's timer accumulated in its last call.
  static MeasurementResult Figures(const BenchmarkHandle& b);
};

}  // namespace runner
