// The runner's own synchronisation, made visible to the blocking and
// lock-contention profiles. A lock that is free is taken as a plain mutex would
// be; only a wait that actually blocks is timed and recorded, with its stack.
#pragma once

#include <mutex>
#include <thread>

namespace runner::profiles {

// A mutex (Lockable, so std::lock_guard, std::unique_lock and
// std::condition_variable_any work with it) whose contended acquisitions are
// recorded.
class Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() {
    if (!mutex_.try_lock()) LockContended();
  }
  bool try_lock() { return mutex_.try_lock(); }
  void unlock() { mutex_.unlock(); }

 private:
  // Out of line, so that its return address is the code that wanted the lock.
  __attribute__((noinline)) void LockContended();
  std::mutex mutex_;
};

// Waits for `thread` to end, recording the wait in the blocking profile.
__attribute__((noinline)) void JoinThread(std::thread& thread);

}  // namespace runner::profiles
