// The registry across a fork (Linux): nothing of it may be held across one,
// and in the child only the forking thread lives on.
#include <pthread.h>
#include <unistd.h>

#include "runner/platform/fault/thread_slots_linux.h"

namespace runner::platform {
namespace registry_linux {
namespace {

void (*forked_child_note)() = nullptr;

// The child has only the forking thread, and a lock that another thread held
// would stay held.
void BeforeFork() {
  registry_mutex.lock();
  HoldThreadNames();
}

void AfterForkInParent() {
  ReleaseThreadNames();
  registry_mutex.unlock();
}

// In the child only the forking thread lives on: the other slots are freed,
// and the forking thread's own takes the child's identities.
void AfterForkInChild() {
  ThreadSlot* me = StoredSlot();
  std::size_t kept = 0;
  ForEachSlot([me, &kept](ThreadSlot& s) {
    if (!s.in_use) return;
    if (&s != me) {
      s.in_use = false;
      return;
    }
    ++kept;
    s.thread = pthread_self();
    s.tid = gettid();
    s.capture_wanted.store(false);
    s.question.store(0);
    sem_init(&s.captured, 0, 0);
  });
  slots_in_use.store(kept);
  ReleaseThreadNames();
  registry_mutex.unlock();
  if (forked_child_note != nullptr) forked_child_note();
}

}  // namespace

void InstallForkHooks() { pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild); }

}  // namespace registry_linux

void OnForkedChild(void (*note)()) {
  registry_linux::EnsureRegistryHooks();
  registry_linux::forked_child_note = note;
}

}  // namespace runner::platform
