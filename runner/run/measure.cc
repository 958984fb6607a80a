#include "runner/run/measure.h"

#include <algorithm>

#include "runner/files/heap_profile.h"
#include "runner/files/trace.h"
#include "runner/run/bench_state.h"

namespace runner {

int64_t PredictNextN(int64_t last_n, int64_t last_ns, int64_t target_ns) {
  if (last_ns <= 0) last_ns = 1;
  // 128-bit so a long target times a large N cannot wrap into a tiny count.
  __int128 n = static_cast<__int128>(target_ns) * last_n / last_ns;
  n += n / 5;
  n = std::min<__int128>(n, static_cast<__int128>(last_n) * 100);
  n = std::max<__int128>(n, static_cast<__int128>(last_n) + 1);
  n = std::min<__int128>(n, kMaxIterations);
  return static_cast<int64_t>(n);
}

Mutex& BenchmarkLock() {
  static Mutex lock;
  return lock;
}

namespace {

// The measured memory is freed as each iteration's locals go out of scope, so
// there is no garbage left for a collection to reclaim; the allocator keeps the
// freed blocks for reuse, which is the steady state a benchmark should see.
// Returning them to the system here would make the next call pay page faults
// inside its measured time.
void CollectBeforeCall() { profiles::FullCollection(); }

// The handle whose routine this thread is calling, innermost first.
thread_local const BenchmarkHandle* current_call = nullptr;

}  // namespace

bool InCallOf(const BenchmarkHandle& b) { return current_call == &b; }

void CallOnce(BenchRoutine routine, BenchmarkHandle& b, int64_t n) {
  // Only the outermost call takes the lock; an inner one is a child measured
  // while its parent's call, which holds it, waits.
  std::unique_lock<Mutex> lock(BenchmarkLock(), std::defer_lock);
  if (current_call == nullptr) lock.lock();
  profiles::TraceSlice slice("call", "call", &b.N);
  CollectBeforeCall();
  internal::StateOf(b).child_names.clear();
  b.N = n;
  b.ResetTimer();
  b.StartTimer();
  const BenchmarkHandle* const outer = current_call;
  current_call = &b;
  // Restored however the routine leaves, so a later call is not taken for an
  // inner one.
  struct Restore {
    const BenchmarkHandle* outer;
    ~Restore() { current_call = outer; }
  } restore{outer};
  routine(b);
  b.StopTimer();
}

namespace {

MeasurementResult LastCall(const BenchmarkHandle& b) {
  const internal::BenchmarkState& s = internal::StateOf(b);
  MeasurementResult r{
      {b.N, s.elapsed_ns, s.allocations, s.allocated_bytes, s.bytes_per_iteration, {}}, b.failed()};
  r.figures.reported.reserve(s.extra.size());
  for (const auto& [unit, value] : s.extra) r.figures.reported.push_back({unit, value});
  return r;
}

}  // namespace

MeasurementResult ContinueMeasurement(BenchRoutine routine, BenchmarkHandle& b,
                                      const DurationOrCount& target) {
  if (target.is_count) {
    if (target.count > 1) CallOnce(routine, b, target.count);
    return LastCall(b);
  }
  const internal::BenchmarkState& s = internal::StateOf(b);
  while (!b.failed() && s.elapsed_ns < target.nanoseconds && b.N < kMaxIterations) {
    CallOnce(routine, b, PredictNextN(b.N, s.elapsed_ns, target.nanoseconds));
  }
  return LastCall(b);
}

MeasurementResult Measure(BenchRoutine routine, BenchmarkHandle& b, const DurationOrCount& target) {
  CallOnce(routine, b, 1);
  return ContinueMeasurement(routine, b, target);
}

}  // namespace runner
