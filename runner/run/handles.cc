#include "runner/handles.h"

#include <thread>

#include "runner/alloc/counters.h"
#include "runner/base/clock.h"
#include "runner/report/report.h"
#include "runner/run/test_context.h"

namespace runner {

void CollectedMessages::Add(std::string_view text) {
  std::lock_guard lock(mutex_);
  text_ += text;
}

std::string CollectedMessages::Take() {
  std::lock_guard lock(mutex_);
  return std::exchange(text_, std::string());
}

std::optional<std::string> CollectedMessages::Copy(std::chrono::milliseconds patience) const {
  // Polled rather than a timed wait: the timed lock's system call is one that
  // the thread sanitizer does not follow, and this runs once, on a crash.
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!mutex_.try_lock()) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::lock_guard lock(mutex_, std::adopt_lock);
  return text_;
}

void TestHandle::ReportFailure(const std::source_location& where, std::string message) {
  std::string decorated = DecorateMessage(where.file_name(), where.line(), message);
  failed_.store(true, std::memory_order_release);
  if (!context_.verbose()) messages_.Add(decorated);
  if (context_.verbose()) context_.Print(name_, decorated);
}

void BenchmarkHandle::ReportFailure(const std::source_location& where, std::string message) {
  std::string decorated = DecorateMessage(where.file_name(), where.line(), message);
  messages_.Add(decorated);
  MarkFailed();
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
