// The handles' members: each formats what it was given and forwards it to
// the state behind the handle (test_state.h, bench_state.h).
#include "runner/handles.h"

#include <string>

#include "runner/alloc/counters.h"
#include "runner/base/clock.h"
#include "runner/format/exception_text.h"
#include "runner/format/message.h"
#include "runner/report/report.h"
#include "runner/run/bench_state.h"
#include "runner/run/test_state.h"

namespace runner {
namespace {

std::string Message(const FormatAt& format, const FormatArg* args, std::size_t count) {
  return internal::MessageText(format.text(), args, count);
}

}  // namespace

std::string_view TestHandle::name() const { return state_.name(); }
bool TestHandle::failed() const { return state_.failed(); }
bool TestHandle::skipped() const { return state_.skipped(); }

void TestHandle::Log(const FormatAt& format, const FormatArg* args, std::size_t count) {
  state_.Log(format.where(), Message(format, args, count));
}

void TestHandle::Fail(const FormatAt& format, const FormatArg* args, std::size_t count) {
  state_.Fail(format.where(), Message(format, args, count));
}

void TestHandle::Fail() { state_.MarkFailed(); }

void TestHandle::FailAndStop(const FormatAt& format, const FormatArg* args, std::size_t count) {
  state_.Stop(format.where(), Message(format, args, count), false, true);
}

void TestHandle::FailAndStop(std::source_location where) { state_.Stop(where, "", false, false); }

void TestHandle::Skip(const FormatAt& format, const FormatArg* args, std::size_t count) {
  state_.Stop(format.where(), Message(format, args, count), true, true);
}

void TestHandle::Skip(std::source_location where) { state_.Stop(where, "", true, false); }

bool TestHandle::ExpectNear(double got, double want, double tolerance, std::source_location where) {
  const double off = got > want ? got - want : want - got;
  // Written so that a NaN anywhere fails the check.
  if (off <= tolerance) return true;
  Failf({"got %v, want %v within %v (off by %v)", where}, got, want, tolerance, off);
  return false;
}

void TestHandle::PassOnStop() {
  try {
    throw;
  } catch (const internal::TestStopped&) {
    throw;
  } catch (...) {
  }
}

void TestHandle::ThrewOther(std::string_view wanted, const std::source_location& where) {
  PassOnStop();
  Failf({"threw %s, want %s", where}, internal::CurrentExceptionText(), wanted);
}

void TestHandle::ThrewNothing(std::string_view wanted, const std::source_location& where) {
  Failf({"threw nothing, want %s", where}, wanted);
}

bool TestHandle::RunChild(std::string_view name, void (*call)(void* routine, TestHandle* t),
                          void* routine) {
  return state_.RunChild(name, {call, routine});
}

void TestHandle::RunInParallel() { state_.RunInParallel(std::source_location::current()); }

void TestHandle::AddCleanup(void (*call)(void* cleanup, bool destroy_only), void* cleanup) {
  state_.AddCleanup(call, cleanup);
}

std::string_view TestHandle::TempDir() { return state_.TempDir(std::source_location::current()); }

bool TestHandle::short_mode() const { return state_.context().settings().short_mode; }

int64_t TestHandle::deadline_ns() const { return state_.context().settings().deadline_ns; }

BenchmarkHandle::BenchmarkHandle() : state_(new internal::BenchmarkState) {}

BenchmarkHandle::~BenchmarkHandle() { delete state_; }

bool BenchmarkHandle::failed() const { return state_->failed.load(std::memory_order_acquire); }

void BenchmarkHandle::Log(const FormatAt& format, const FormatArg* args, std::size_t count) {
  state_->messages.Add(DecorateMessage(format.where().file_name(), format.where().line(),
                                       Message(format, args, count)));
}

void BenchmarkHandle::Fail(const FormatAt& format, const FormatArg* args, std::size_t count) {
  Log(format, args, count);
  state_->MarkFailed();
}

// Allocation figures are read outside the measured span: first on the way in,
// last on the way out.

void BenchmarkHandle::StartTimer() {
  internal::BenchmarkState& s = *state_;
  if (s.timer_running) return;
  alloc::Totals t = alloc::ReadTotals();
  s.start_allocations = t.allocations;
  s.start_bytes = t.bytes;
  s.start_ns = MonotonicNanos();
  s.timer_running = true;
}

void BenchmarkHandle::StopTimer() {
  internal::BenchmarkState& s = *state_;
  if (!s.timer_running) return;
  s.elapsed_ns += MonotonicNanos() - s.start_ns;
  alloc::Totals t = alloc::ReadTotals();
  s.allocations += t.allocations - s.start_allocations;
  s.allocated_bytes += t.bytes - s.start_bytes;
  s.timer_running = false;
}

void BenchmarkHandle::ResetTimer() {
  internal::BenchmarkState& s = *state_;
  // Making the store allocates, so it happens before the baseline is read.
  if (!s.extra_made) {
    s.extra.reserve(16);
    s.extra_made = true;
  } else {
    s.extra.clear();
  }
  if (s.timer_running) {
    alloc::Totals t = alloc::ReadTotals();
    s.start_allocations = t.allocations;
    s.start_bytes = t.bytes;
    s.start_ns = MonotonicNanos();
  }
  s.elapsed_ns = 0;
  s.allocations = 0;
  s.allocated_bytes = 0;
}

}  // namespace runner
