// The pool of alternate signal stacks that registered threads take and give
// back (Linux).
#include "runner/platform/fault/alt_stack_linux.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>

#include "runner/platform/fault/thread_registry.h"

namespace runner::platform::registry_linux {
namespace {

// Alternate stacks that ended threads left, kept for the next ones: giving a
// mapping back while other threads run costs every processor that runs them
// a flush, and most runs start and end a thread per test. At most this many
// are kept; they cost address space, and memory only where a handler ran.
constexpr int kKeptAltStacks = 16;
std::atomic<void*> kept_alt_stacks[kKeptAltStacks];

void* TakeKeptAltStack() {
  for (std::atomic<void*>& kept : kept_alt_stacks) {
    if (kept.load(std::memory_order_relaxed) == nullptr) continue;
    if (void* mapping = kept.exchange(nullptr, std::memory_order_acquire)) return mapping;
  }
  return nullptr;
}

bool KeepAltStack(void* mapping) {
  for (std::atomic<void*>& kept : kept_alt_stacks) {
    void* none = nullptr;
    if (kept.compare_exchange_strong(none, mapping, std::memory_order_release)) return true;
  }
  return false;
}

}  // namespace

void MapAltStack(AltStack& alt) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  alt.mapping_size = kAltStackSize + page;
  void* mapping = TakeKeptAltStack();
  if (mapping == nullptr) {
    mapping = mmap(nullptr, alt.mapping_size, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) return;
    // A guard page, so that overrunning the handler's stack faults cleanly.
    mprotect(mapping, page, PROT_NONE);
  }
  stack_t stack{};
  stack.ss_sp = static_cast<char*>(mapping) + page;
  stack.ss_size = kAltStackSize;
  if (sigaltstack(&stack, &alt.previous) != 0) {
    munmap(mapping, alt.mapping_size);
    return;
  }
  alt.mapping = mapping;
}

void UnmapAltStack(AltStack& alt) {
  if (alt.mapping == nullptr) return;
  // Put back what was there: a sanitizer runtime frees its own stack when the
  // thread ends, and must find its own.
  if (alt.previous.ss_flags & SS_DISABLE) {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
  } else {
    sigaltstack(&alt.previous, nullptr);
  }
  if (!KeepAltStack(alt.mapping)) munmap(alt.mapping, alt.mapping_size);
  alt.mapping = nullptr;
}

}  // namespace runner::platform::registry_linux
