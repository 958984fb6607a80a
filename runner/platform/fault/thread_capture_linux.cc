// The time-out's capture of every registered thread on Linux: each is sent
// the capture signal and takes its own stack in the handler, all are asked at
// once and waited for against one deadline.
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runner/base/cold_storage.h"
#include "runner/platform/fault/thread_capture.h"
#include "runner/platform/fault/thread_slots_linux.h"

namespace runner::platform {
namespace registry_linux {
namespace {

// What the time-out asks at once, at most (the rest of its room is waited for
// in later rounds).
constexpr std::size_t kAskedAtOnce = 4096;

void OnCaptureSignal(int, siginfo_t*, void* context) {
  const int saved_errno = errno;
  ThreadSlot* slot = StoredSlot();
  if (slot != nullptr && slot->capture_wanted.exchange(false)) {
    slot->capture.depth = CaptureInterruptedStack(context, slot->capture.pcs, kMaxStackFrames,
                                                  slot->capture.truncated);
    sem_post(&slot->captured);
  }
  errno = saved_errno;
}

}  // namespace

int CaptureSignal() { return SIGRTMIN + 2; }

void InstallCaptureHandler() {
  struct sigaction action {};
  action.sa_sigaction = OnCaptureSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(CaptureSignal(), &action, nullptr);
}

}  // namespace registry_linux

using namespace registry_linux;

std::size_t CaptureRegisteredThreads(CapturedThread* out, std::size_t room, int64_t wait_ns) {
  EnsureRegistryHooks();
  const timespec deadline = DeadlineAfter(wait_ns);
  // A thread stopped while it registers would hold the registry for good;
  // then nothing changes in it either, and it is read as it stands.
  const bool locked = TryLockRegistry(deadline);
  // Everyone is asked before anyone is waited for, so that threads which
  // cannot answer cost one deadline together, not one each.
  RUNNER_COLD_STORAGE static ThreadSlot* asked[kAskedAtOnce];
  const auto ask = [](ThreadSlot& slot, std::size_t i, CapturedThread&) {
    slot.capture.depth = 0;
    slot.capture_wanted.store(true);
    asked[i] = pthread_kill(slot.thread, CaptureSignal()) == 0 ? &slot : nullptr;
  };
  const auto collect = [&deadline](std::size_t i, CapturedThread& c) {
    ThreadSlot* slot = asked[i];
    if (slot == nullptr) return;
    int rc;
    while ((rc = sem_timedwait(&slot->captured, &deadline)) != 0 && errno == EINTR) {
    }
    // A thread that did not answer by now must not write into its slot
    // while it is read; one that took the request already finds none.
    slot->capture_wanted.store(false);
    if (rc != 0) return;
    c.captured = true;
    c.first_exact = true;
    c.depth = slot->capture.depth;
    c.truncated = slot->capture.truncated;
    std::memcpy(c.pcs, slot->capture.pcs, sizeof(uintptr_t) * static_cast<std::size_t>(c.depth));
  };
  const std::size_t total = thread_capture::CaptureTracedThreads<ThreadSlot>(
      [](auto visit) { ForEachSlot(visit); }, gettid(), out, room, kAskedAtOnce, ask, collect);
  if (locked) registry_mutex.unlock();
  return total;
}

}  // namespace runner::platform
