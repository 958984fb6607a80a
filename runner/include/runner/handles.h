// The two handles that the package's routines receive: the test handle and the
// benchmark handle. This is the only runner header that a package's routines
// include; its entry includes runner/run.h.
#pragma once

#include <fmt/printf.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace runner {

class TestContext;

// A printf-style format that remembers the statement which passed it. Taking the
// location as a defaulted constructor parameter evaluates it at the caller, so a
// failure report names the routine's own line without a macro.
class FormatAt {
 public:
  FormatAt(const char* text, std::source_location where = std::source_location::current())
      : text_(text), where_(where) {}
  FormatAt(std::string_view text, std::source_location where = std::source_location::current())
      : text_(text), where_(where) {}
  FormatAt(const std::string& text, std::source_location where = std::source_location::current())
      : text_(text), where_(where) {}

  std::string_view text() const { return text_; }
  const std::source_location& where() const { return where_; }

 private:
  std::string_view text_;
  std::source_location where_;
};

namespace internal {
// Formats as printf does, type-safely; a bad format must not abort the routine,
// so its text is kept with a note of what was wrong.
template <typename... Args>
std::string FormatMessage(std::string_view format, const Args&... args) {
  try {
    return fmt::sprintf(format, args...);
  } catch (const fmt::format_error& e) {
    return fmt::format("{} (bad format: {})", format, e.what());
  }
}
}  // namespace internal

// Decorated failure messages that a routine reported, in order. A routine may
// report from threads of its own, and a crash report copies the messages while
// those threads may still run, so every access takes the lock; the copy gives
// up after a while rather than wait on a thread that holds it for good.
class CollectedMessages {
 public:
  void Add(std::string_view text);
  // The messages so far, emptied by the call.
  std::string Take();
  // The messages so far, or nothing when the lock stayed taken for `patience`.
  std::optional<std::string> Copy(std::chrono::milliseconds patience) const;

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

// Passed to a test routine for the length of one call.
class TestHandle {
 public:
  TestHandle(std::string_view name, TestContext& context) : name_(name), context_(context) {}
  TestHandle(const TestHandle&) = delete;
  TestHandle& operator=(const TestHandle&) = delete;

  // Reports a failure with a message formed as formatted printing forms it, marks
  // the test (and with it the run) failed, and returns: the routine goes on.
  template <typename... Args>
  void Failf(FormatAt format, const Args&... args) {
    ReportFailure(format.where(), internal::FormatMessage(format.text(), args...));
  }

  std::string_view name() const { return name_; }
  bool failed() const { return failed_.load(std::memory_order_acquire); }

  // Messages collected for printing after the result line (normal mode only).
  std::string TakeCollectedOutput() { return messages_.Take(); }
  const CollectedMessages& messages() const { return messages_; }

 private:
  void ReportFailure(const std::source_location& where, std::string message);

  std::string_view name_;
  TestContext& context_;
  std::atomic<bool> failed_{false};
  CollectedMessages messages_;
};

// Passed to each call of a benchmark routine; lives for one measurement, so it
// carries the failed mark and the last call's figures from call to call.
class BenchmarkHandle {
 public:
  // Iteration count of the current call; set by the runner before each call.
  int64_t N = 0;

  BenchmarkHandle() = default;
  BenchmarkHandle(const BenchmarkHandle&) = delete;
  BenchmarkHandle& operator=(const BenchmarkHandle&) = delete;

  // Zeroes the measured time and both memory counters and drops extra
  // measurements; restarts measuring from now if the timer runs.
  void ResetTimer();
  // Adds the time and allocations since the last start or reset; no-op if stopped.
  void StopTimer();
  // Takes the allocation baseline, then the start time; no-op if running.
  void StartTimer();

  // Reports a failure as the test handle does; the measurement stops after this call.
  template <typename... Args>
  void Failf(FormatAt format, const Args&... args) {
    ReportFailure(format.where(), internal::FormatMessage(format.text(), args...));
  }

  bool failed() const { return failed_.load(std::memory_order_acquire); }
  void MarkFailed() { failed_.store(true, std::memory_order_release); }
  // Decorated failure messages reported so far, emptied by the call.
  std::string TakeCollectedOutput() { return messages_.Take(); }
  const CollectedMessages& messages() const { return messages_; }

  // What the timer has accumulated since the last reset.
  int64_t elapsed_ns() const { return elapsed_ns_; }
  uint64_t allocations() const { return allocations_; }
  uint64_t allocated_bytes() const { return allocated_bytes_; }
  bool timer_running() const { return timer_running_; }

 private:
  bool timer_running_ = false;
  int64_t start_ns_ = 0;
  uint64_t start_allocations_ = 0;
  uint64_t start_bytes_ = 0;
  int64_t elapsed_ns_ = 0;
  uint64_t allocations_ = 0;
  uint64_t allocated_bytes_ = 0;
  // The store of extra measurements: named per-iteration figures (a unit such
  // as "items/op" and its value) that a routine reports beside the time and
  // memory columns. ResetTimer makes it the first time, with room for 16, and
  // empties it after, always before reading the allocation figures, so its
  // allocation is never measured. No routine reports such figures
  // yet: the call that adds one, and the result line's columns for them, come
  // with custom per-iteration figures.
  std::vector<std::pair<std::string, double>> extra_;
  bool extra_made_ = false;
  std::atomic<bool> failed_{false};
  CollectedMessages messages_;

  void ReportFailure(const std::source_location& where, std::string message);
};

}  // namespace runner
