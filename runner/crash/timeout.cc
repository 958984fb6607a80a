#include "runner/crash/timeout.h"

#include <chrono>
#include <utility>

#include "runner/platform/fault/stack_trace.h"
#include "runner/platform/fault/thread_registry.h"
#include "runner/platform/process/raw_io.h"

namespace runner {

void Timeout::Arm(int64_t duration_ns, std::function<void()> expire) {
  Disarm();
  if (duration_ns <= 0) return;
  disarmed_ = false;
  const Clock::time_point now = Clock::now();
  // A limit beyond what the clock can hold never expires.
  const bool endless =
      duration_ns > std::chrono::nanoseconds(Clock::time_point::max() - now).count();
  deadline_ = endless ? Clock::time_point::max() : now + std::chrono::nanoseconds(duration_ns);
  // Naming the frames is the slow part of the report; what it needs is read
  // while the limit runs.
  if (!endless) platform::PrepareSymbolsInBackground();
  thread_ = platform::StartRunnerThread(
      "timer", platform::Traced::kYes,
      [this, endless, deadline = deadline_, expire = std::move(expire)] {
        std::unique_lock lock(mutex_);
        const auto disarmed = [this] { return disarmed_; };
        if (endless) {
          changed_.wait(lock, disarmed);
          return;
        }
        if (changed_.wait_until(lock, deadline, disarmed)) return;
        lock.unlock();
        expire();
        platform::ParkForever();
      });
}

void Timeout::Disarm() {
  if (!thread_.joinable()) return;
  std::unique_lock lock(mutex_);
  // A limit that passed before the tests ended is a time-out, however late
  // the timer's thread wakes to it: the time-out ends the process.
  if (Clock::now() >= deadline_) {
    lock.unlock();
    platform::ParkForever();
  }
  disarmed_ = true;
  lock.unlock();
  changed_.notify_all();
  thread_.join();
}

}  // namespace runner
