// The handles' members: each formats what it was given and forwards it to
// the state behind the handle (test_state.h, bench_state.h).
#include "runner/handles.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "runner/alloc/counters.h"
#include "runner/base/clock.h"
#include "runner/format/exception_text.h"
#include "runner/format/message.h"
#include "runner/report/report.h"
#include "runner/run/bench_state.h"
#include "runner/run/measure.h"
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

bool BenchmarkHandle::RunChild(std::string_view name, void (*call)(void*, BenchmarkHandle&),
                               void* routine, const std::source_location& where) {
  // Another thread would wait for the benchmark lock that this routine's call
  // holds; outside a phase there is nobody to report the child.
  if (!InCallOf(*this) || state_->children == nullptr) {
    Failf({"RunChild(%q): only the benchmark routine's own thread, during its call, can run a "
           "child",
           where},
          name);
    return false;
  }
  state_->ran_children = true;
  return state_->children->MeasureChild(*state_, name, internal::BenchRoutine(call, routine));
}

void BenchmarkHandle::SetBytesPerIteration(int64_t bytes) {
  state_->bytes_per_iteration = std::max<int64_t>(bytes, 0);
}

void BenchmarkHandle::ReportFigure(double value, std::string_view unit,
                                   std::source_location where) {
  // The unit ends the column and a reader splits the line at blanks and tabs:
  // a blank, a control character or nothing would break the line apart.
  const bool readable = !unit.empty() && std::none_of(unit.begin(), unit.end(), [](char c) {
    return static_cast<unsigned char>(c) <= ' ' || c == '\x7f';
  });
  if (!readable) {
    Failf({"ReportFigure(%v, %q): a unit is not empty and holds no blank or control character",
           where},
          value, unit);
    return;
  }
  // "nan" or "inf" in a column is a figure no reader can compare.
  if (!std::isfinite(value)) {
    Failf({"ReportFigure(%v, %q): the value is not a finite number", where}, value, unit);
    return;
  }
  for (auto& [u, v] : state_->extra) {
    if (u == unit) {
      v = value;
      return;
    }
  }
  // A unit too long to be held in place, or a store grown past its room,
  // allocates: that is the store's doing, not the routine's, so the timer
  // pauses around it and the memory columns never count it.
  const bool allocates =
      unit.size() > std::string().capacity() || state_->extra.size() == state_->extra.capacity();
  const bool pause = allocates && state_->timer_running;
  if (pause) StopTimer();
  state_->extra.emplace_back(std::string(unit), value);
  if (pause) StartTimer();
}

void BenchmarkHandle::ReportAllocations() { state_->report_allocations = true; }

namespace {

// What the threads of one RunParallel share: the next iteration to hand out.
struct SharedIterations {
  std::atomic<int64_t> next{0};
  int64_t n = 0;
  int64_t batch = 1;
};

}  // namespace

bool ParallelIterations::TakeBatch() {
  // Once a thread has been told there is no more, it is told so again without
  // touching the shared count, which could otherwise grow without end.
  if (left_ < 0) return false;
  auto* shared = static_cast<SharedIterations*>(shared_);
  const int64_t start = shared->next.fetch_add(shared->batch, std::memory_order_relaxed);
  if (start >= shared->n) {
    left_ = -1;
    return false;
  }
  left_ = std::min(shared->batch, shared->n - start) - 1;
  return true;
}

void BenchmarkHandle::RunParallel(void (*call)(void*, ParallelIterations&), void* body) {
  const int64_t threads = std::max<int64_t>(state_->processors, 1);
  SharedIterations shared;
  shared.n = N;
  // Batches small enough that the threads end close together, large enough
  // that they seldom meet on the shared count.
  shared.batch = std::clamp<int64_t>(N / (threads * 16), 1, 1000);
  const auto run = [&] {
    ParallelIterations it(&shared);
    call(body, it);
  };
  std::vector<std::thread> others;
  others.reserve(static_cast<std::size_t>(threads - 1));
  for (int64_t i = 1; i < threads; ++i) {
    try {
      others.emplace_back(run);
    } catch (const std::system_error&) {
      // No more threads to be had: those running share the iterations.
      break;
    }
  }
  run();
  for (std::thread& t : others) t.join();
}

}  // namespace runner
