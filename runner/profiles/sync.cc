/*
 * Times waits that really block and files each delay under the return address of the code that
 * waited; the clock is read only when a profile that takes the delay is active.
 */
#include "runner/profiles/sync.h"

#include <cstdint>

#include "runner/clock.h"
#include "runner/profiles/contention_profile.h"

namespace runner::profiles {
namespace {

uintptr_t ReturnAddress(void* address) { return reinterpret_cast<uintptr_t>(address); }

// A lock wait goes to both profiles, a join to the blocking one alone.
void RecordWait(int64_t start_ns, uintptr_t caller, bool lock) {
  const int64_t delay = MonotonicNanos() - start_ns;
  if (lock) LockContentionProfile().Record(delay, caller);
  BlockingProfile().Record(delay, caller);
}

}  // namespace

void Mutex::LockContended() {
  const uintptr_t caller = ReturnAddress(__builtin_return_address(0));
  const bool profiled = LockContentionProfile().active() || BlockingProfile().active();
  // Decided once, before blocking: a profile switched on during the wait must not get a delay
  // counted from start 0.
  const int64_t start = profiled ? MonotonicNanos() : 0;
  mutex_.lock();
  if (profiled) RecordWait(start, caller, true);
}

void JoinThread(std::thread& thread) {
  const uintptr_t caller = ReturnAddress(__builtin_return_address(0));
  if (!BlockingProfile().active()) {
    thread.join();
    return;
  }
  const int64_t start = MonotonicNanos();
  thread.join();
  RecordWait(start, caller, false);
}

}  // namespace runner::profiles
