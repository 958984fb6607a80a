// The thread registry on Linux, inside: what its files share. The registry is
// made of slot storage (thread_slots_linux.cc), registering a thread
// (thread_registration_linux.cc) with its alternate stack
// (alt_stack_linux.cc), standing in front of the system's thread starts
// (thread_start_linux.cc), the fork hooks (fork_hooks_linux.cc) and the
// signal that asks a registered thread for its stack (thread_capture_linux.cc).
// Nothing outside runner/platform/fault includes this.
#pragma once

#include <pthread.h>
#include <semaphore.h>
#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "runner/platform/fault/alt_stack_linux.h"
#include "runner/platform/fault/thread_registry.h"

namespace runner::platform::registry_linux {

// Slots come in blocks of this many; a block is added whenever every slot is
// taken, and blocks are never given back, so a handler's slot stays valid.
inline constexpr int kBlockSlots = 256;

// What a thread's capture handler leaves for the time-out to read.
struct RawCapture {
  uintptr_t pcs[kMaxStackFrames] = {};
  int depth = 0;
  bool truncated = false;
};

struct ThreadSlot {
  // Written under registry_mutex while the thread registers or renames itself;
  // its own handlers read them.
  bool in_use = false;
  bool traced = true;
  uint64_t sequence = 0;
  char name[kThreadNameSize] = {};
  pthread_t thread{};
  pid_t tid = 0;  // the kernel's id of the thread that owns the slot
  uintptr_t stack_low = 0;
  uintptr_t stack_high = 0;
  // The time-out's request for the stack, and the answer.
  std::atomic<bool> capture_wanted{false};
  sem_t captured{};
  RawCapture capture;
  // The end's question (AwaitOtherThreadsAnswer): the round it was asked in,
  // 0 when none is open for this thread.
  std::atomic<uint32_t> question{0};
};

struct SlotBlock {
  ThreadSlot slots[kBlockSlots];
  SlotBlock* next = nullptr;  // written under registry_mutex
};

// Guards every slot's fields but the atomics, and the chain of blocks.
extern std::mutex registry_mutex;
extern SlotBlock first_block;
// Slots in use; changed under registry_mutex, read without it.
extern std::atomic<std::size_t> slots_in_use;

// Defined beside the stand-ins for pthread_create and timer_create
// (thread_start_linux.cc), which nothing calls by name: they take the C
// library's place. The slots refer to it, so that every link that takes in the
// registry from the static library takes them in too.
extern const bool kThreadStartsRegistered;

// How many slots, from the first, have been handed out at least once: the
// rest were never touched, and a walk over them would fault in every page of
// storage they sit in, for nothing. Written under registry_mutex.
extern std::atomic<std::size_t> slots_touched;

template <typename Visit>
void ForEachSlot(Visit visit) {
  std::size_t left = slots_touched.load(std::memory_order_acquire);
  for (SlotBlock* b = &first_block; b != nullptr && left > 0; b = b->next) {
    for (ThreadSlot& s : b->slots) {
      if (left-- == 0) return;
      visit(s);
    }
  }
}

// A free slot, a new block's first when all are taken; null when no memory is
// left for one. Under registry_mutex.
ThreadSlot* FreeSlot();

// The slot that the calling thread's thread-local storage points to. A plain
// load, safe in a handler.
ThreadSlot* StoredSlot();
void StoreSlot(ThreadSlot* slot);

// The calling thread's id as the kernel knows it (one system call: a thread
// made by a raw clone shares its creator's thread-local storage, and with it
// what the C library keeps of the thread there).
pid_t KernelThreadId();

// The calling thread's own slot: null when it has none, or when the stored
// one is its creator's (a raw clone). Safe in a handler.
ThreadSlot* OwnSlot();

void CopyName(char* out, std::string_view name);

// A deadline `ns` from now on the clock that sem_timedwait reads.
timespec DeadlineAfter(int64_t ns);
bool Passed(const timespec& deadline);

// Takes registry_mutex unless `deadline` passes first: a thread stopped while
// it registers would hold it for good.
bool TryLockRegistry(const timespec& deadline);

// The signal that asks a registered thread for its stack.
int CaptureSignal();
// The signal that asks a registered thread to answer (AwaitOtherThreadsAnswer).
// Every fault handler blocks it: see other_threads.h.
int QuestionSignal();

// Installs what the registry needs, once: the handlers of the capture and
// question signals, the fork hooks, the key that ends a thread's registration.
void EnsureRegistryHooks();
void InstallCaptureHandler();
void InstallQuestionHandler();
void InstallForkHooks();

// A thread's registration: its slot (null when no memory was left for one; it
// then runs unnamed) and its alternate stack.
struct Registration {
  ThreadSlot* slot = nullptr;
  AltStack altstack;
};

// Registers the calling thread under `name`; `with_bounds` looks up its
// stack's bounds (which allocates). The registration lasts until Unregister.
void Register(Registration& r, const char* name, Traced traced, bool with_bounds = true);
void Unregister(Registration& r);

// Registers the calling thread, one that the registry started
// (thread_start_linux.cc), for the rest of its life: the registration ends
// after the thread's thread_local destructors have run, however the thread
// ends (it returns, exits or is cancelled), so that a fault in one is
// reported under the thread's name, on its alternate stack. False when that
// could not be arranged: the caller then ends it with EndRegistration when
// the thread's start routine is left.
bool RegisterForLife(const char* name, bool with_bounds);
void EndRegistration();

}  // namespace runner::platform::registry_linux
