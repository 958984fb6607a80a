/*
 * Holds the registered wait watcher and times contended locks and thread joins for it. Each wait
 * asks once, before blocking, whether it should be timed, and the same watcher gets the result
 * even if another is set meanwhile, so a watcher must outlive the waits it accepted.
 */
#include "runner/base/sync.h"

#include <atomic>

#include "runner/base/clock.h"

namespace runner {
namespace {

std::atomic<const WaitWatcher*> watcher{nullptr};

uintptr_t ReturnAddress(void* address) { return reinterpret_cast<uintptr_t>(address); }

// The watcher if it wants this wait timed.
const WaitWatcher* Interested() {
  const WaitWatcher* w = watcher.load(std::memory_order_acquire);
  return w != nullptr && w->wanted() ? w : nullptr;
}

}  // namespace

void WatchWaits(const WaitWatcher* w) { watcher.store(w, std::memory_order_release); }

void Mutex::LockContended() {
  const uintptr_t caller = ReturnAddress(__builtin_return_address(0));
  const WaitWatcher* w = Interested();
  const int64_t start = w != nullptr ? MonotonicNanos() : 0;
  mutex_.lock();
  // Runs with the lock already held, so the callback must not take this same mutex.
  if (w != nullptr) w->record(MonotonicNanos() - start, caller, true);
}

void JoinThread(std::thread& thread) {
  const uintptr_t caller = ReturnAddress(__builtin_return_address(0));
  const WaitWatcher* w = Interested();
  if (w == nullptr) {
    thread.join();
    return;
  }
  const int64_t start = MonotonicNanos();
  thread.join();
  w->record(MonotonicNanos() - start, caller, false);
}

}  // namespace runner
