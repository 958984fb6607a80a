// The time limit of the tests: a one-shot timer on a thread of its own. When it
// expires, what it was armed with runs on that thread: the time-out's report
// (crash::ReportTimeout), which ends the process whether or not the running
// test ever returns.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "runner/base/sync.h"

namespace runner {

class Timeout {
 public:
  Timeout() = default;
  ~Timeout() { Disarm(); }
  Timeout(const Timeout&) = delete;
  Timeout& operator=(const Timeout&) = delete;

  // Starts the limit; `expire` runs on the timer's thread when it passes and
  // is not to return. A duration of zero or less arms nothing; arming again
  // replaces the earlier limit.
  void Arm(int64_t duration_ns, std::function<void()> expire);

  // Stops the limit at once; nothing happens when it is not armed. A limit
  // that has passed is not stopped: this call then never returns, and the
  // time-out ends the process.
  void Disarm();

 private:
  using Clock = std::chrono::steady_clock;

  Mutex mutex_;
  std::condition_variable_any changed_;
  bool disarmed_ = false;
  Clock::time_point deadline_;
  std::thread thread_;
};

}  // namespace runner
