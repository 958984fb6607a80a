// The registry's slots on Linux: one per registered thread, in blocks taken
// from the system and never given back, found by each thread through its
// thread-local storage; and what a handler reads of its own.
#include "runner/platform/fault/thread_slots_linux.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace runner::platform {
namespace registry_linux {
namespace {

// Initial-exec TLS reads as a plain load, which is safe in a handler.
__attribute__((tls_model("initial-exec"))) thread_local ThreadSlot* this_thread_slot = nullptr;

// Whoever uses the slots has every thread registered from its start.
[[gnu::used]] const bool* const thread_starts_registered = &kThreadStartsRegistered;

// Taken from the system, not the allocator: a thread may start while another
// holds the allocator's lock, and the block must outlive every handler.
SlotBlock* NewBlock() {
  void* memory =
      mmap(nullptr, sizeof(SlotBlock), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return memory == MAP_FAILED ? nullptr : new (memory) SlotBlock;
}

}  // namespace

std::mutex registry_mutex;
constinit SlotBlock first_block;
std::atomic<std::size_t> slots_in_use{0};

std::atomic<std::size_t> slots_touched{0};

ThreadSlot* FreeSlot() {
  SlotBlock* last = nullptr;
  std::size_t index = 0;
  for (SlotBlock* b = &first_block; b != nullptr; b = b->next) {
    for (ThreadSlot& s : b->slots) {
      if (!s.in_use) {
        if (index >= slots_touched.load())
          slots_touched.store(index + 1, std::memory_order_release);
        return &s;
      }
      ++index;
    }
    last = b;
  }
  last->next = NewBlock();
  if (last->next == nullptr) return nullptr;
  slots_touched.store(index + 1, std::memory_order_release);
  return &last->next->slots[0];
}

ThreadSlot* StoredSlot() { return this_thread_slot; }

void StoreSlot(ThreadSlot* slot) { this_thread_slot = slot; }

pid_t KernelThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

ThreadSlot* OwnSlot() {
  ThreadSlot* slot = this_thread_slot;
  return slot != nullptr && slot->tid == KernelThreadId() ? slot : nullptr;
}

void CopyName(char* out, std::string_view name) {
  const std::size_t n = std::min(name.size(), kThreadNameSize - 1);
  std::memcpy(out, name.data(), n);
  out[n] = '\0';
}

timespec DeadlineAfter(int64_t ns) {
  timespec deadline;
  clock_gettime(CLOCK_REALTIME, &deadline);
  const int64_t sum = deadline.tv_nsec + ns;
  deadline.tv_sec += static_cast<time_t>(sum / 1'000'000'000);
  deadline.tv_nsec = static_cast<long>(sum % 1'000'000'000);
  return deadline;
}

bool Passed(const timespec& deadline) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec > deadline.tv_sec ||
         (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

bool TryLockRegistry(const timespec& deadline) {
  while (!registry_mutex.try_lock()) {
    if (Passed(deadline)) return false;
    timespec pause{0, 1'000'000};
    nanosleep(&pause, nullptr);
  }
  return true;
}

}  // namespace registry_linux

using registry_linux::CopyName;
using registry_linux::StoredSlot;
using registry_linux::ThreadSlot;

// A thread made by a raw clone finds its creator's slot in the thread-local
// storage it shares: it is no thread of the registry, and takes its kernel id
// for a name rather than another's.
void CurrentThreadName(char* out) {
  const ThreadSlot* stored = StoredSlot();
  if (stored == nullptr) {
    CopyName(out, "unnamed");
    return;
  }
  const pid_t me = registry_linux::KernelThreadId();
  if (stored->tid != me) {
    CopyName(out, "thread ");
    AppendNameNumber(out, 7, static_cast<uint64_t>(me));
    return;
  }
  std::size_t i = 0;
  for (; stored->name[i] != '\0' && i + 1 < kThreadNameSize; ++i) out[i] = stored->name[i];
  out[i] = '\0';
}

void CurrentThreadStack(uintptr_t& low, uintptr_t& high) {
  const ThreadSlot* slot = registry_linux::OwnSlot();
  low = slot != nullptr ? slot->stack_low : 0;
  high = slot != nullptr ? slot->stack_high : 0;
}

}  // namespace runner::platform
