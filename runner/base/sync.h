// The runner's own synchronisation, made visible to whoever watches waits (the
// blocking and lock-contention profiles, when they run). A lock that is free is
// taken as a plain mutex would be; only a wait that actually blocks is timed
// and handed to the watcher, with the address of the code that waited.
#pragma once

#include <cstdint>
#include <mutex>
#include <thread>

namespace runner {

// Who is told about waits that blocked. `wanted` is asked before a wait is
// timed, so nothing is timed while no profile records; `record` gets the
// wait's length, the return address of the code that waited, and whether it
// was a lock (else a join).
struct WaitWatcher {
  bool (*wanted)();
  void (*record)(int64_t delay_ns, uintptr_t caller, bool lock);
};

// Sets the watcher (nullptr: none). The profiles set themselves when they start.
void WatchWaits(const WaitWatcher* watcher);

// A mutex (Lockable, so std::lock_guard, std::unique_lock and
// std::condition_variable_any work with it) whose contended acquisitions are
// told to the watcher.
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

// Waits for `thread` to end, telling the watcher about the wait.
__attribute__((noinline)) void JoinThread(std::thread& thread);

}  // namespace runner
