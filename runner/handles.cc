/*
 * Collects failure messages for tests and benchmarks, and measures a benchmark's time and
 * allocations. Reports append under the handle's mutex, and the collected text is later moved out
 * under the same lock. The timer methods take no lock; they share a running flag, start baselines
 * and totals that grow with each start and stop.
 */
#include "runner/handles.h"

#include "runner/alloc/counters.h"
#include "runner/clock.h"
#include "runner/report.h"
#include "runner/test_context.h"

namespace runner {

void TestHandle::ReportFailure(const std::source_location& where, std::string message) {
  std::string decorated = DecorateMessage(where.file_name(), where.line(), message);
  {
    std::lock_guard lock(mutex_);
    failed_.store(true, std::memory_order_release);
    // Verbose runs print the message below instead, so TakeCollectedOutput does not return it too.
    if (!context_.verbose()) collected_ += decorated;
  }
  context_.MarkRunFailed();
  if (context_.verbose()) context_.Print(name_, decorated);
}

std::string TestHandle::TakeCollectedOutput() {
  std::lock_guard lock(mutex_);
  return std::move(collected_);
}

void BenchmarkHandle::ReportFailure(const std::source_location& where, std::string message) {
  std::string decorated = DecorateMessage(where.file_name(), where.line(), message);
  std::lock_guard lock(mutex_);
  collected_ += decorated;
  MarkFailed();
}

std::string BenchmarkHandle::TakeCollectedOutput() {
  std::lock_guard lock(mutex_);
  return std::move(collected_);
}

// Allocation figures are read outside the measured span: first on the way in,
// last on the way out.

void BenchmarkHandle::StartTimer() {
  if (timer_running_) return;
  alloc::Totals t = alloc::ReadTotals();
  start_allocations_ = t.allocations;
  start_bytes_ = t.bytes;
  start_ns_ = MonotonicNanos();
  timer_running_ = true;
}

void BenchmarkHandle::StopTimer() {
  if (!timer_running_) return;
  // Spans add up: 300 ns and then 200 ns leave 500 until ResetTimer.
  elapsed_ns_ += MonotonicNanos() - start_ns_;
  alloc::Totals t = alloc::ReadTotals();
  allocations_ += t.allocations - start_allocations_;
  allocated_bytes_ += t.bytes - start_bytes_;
  timer_running_ = false;
}

void BenchmarkHandle::ResetTimer() {
  // Making the store allocates, so it happens before the baseline is read.
  if (!extra_made_) {
    extra_.reserve(16);
    extra_made_ = true;
  } else {
    extra_.clear();
  }
  // A running timer needs new baselines, or the next StopTimer would count work from before the
  // reset; a stopped one gets them in StartTimer.
  if (timer_running_) {
    alloc::Totals t = alloc::ReadTotals();
    start_allocations_ = t.allocations;
    start_bytes_ = t.bytes;
    start_ns_ = MonotonicNanos();
  }
  elapsed_ns_ = 0;
  allocations_ = 0;
  allocated_bytes_ = 0;
}

}  // namespace runner
