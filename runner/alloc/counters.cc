#include "runner/alloc/counters.h"

#include <cstdlib>
#include <new>

namespace runner::alloc {
namespace {

// Every block ever made, newest first; blocks are never unlinked.
std::atomic<CounterBlock*> all_blocks{nullptr};
// Counts of threads that allocate after their thread-exit hook has run.
CounterBlock late_block;
constinit thread_local bool this_thread_exited = false;

CounterBlock* TakeBlock() {
  for (CounterBlock* b = all_blocks.load(std::memory_order_acquire); b != nullptr; b = b->next) {
    bool idle = false;
    if (b->in_use.compare_exchange_strong(idle, true, std::memory_order_acq_rel)) return b;
  }
  // malloc, not new: this runs inside operator new.
  void* raw = std::malloc(sizeof(CounterBlock));
  if (raw == nullptr) return nullptr;
  auto* b = new (raw) CounterBlock;
  b->in_use.store(true, std::memory_order_relaxed);
  CounterBlock* head = all_blocks.load(std::memory_order_relaxed);
  do {
    b->next = head;
  } while (!all_blocks.compare_exchange_weak(head, b, std::memory_order_release,
                                             std::memory_order_relaxed));
  return b;
}

// Gives the thread's block back when the thread ends; its counts stay in it.
struct ReleaseAtThreadExit {
  ~ReleaseAtThreadExit() {
    CounterBlock* b = internal::this_thread_block;
    internal::this_thread_block = nullptr;
    this_thread_exited = true;
    if (b != nullptr) b->in_use.store(false, std::memory_order_release);
  }
};

void AddShared(CounterBlock& b, std::size_t bytes) {
  b.allocations.fetch_add(1, std::memory_order_relaxed);
  b.bytes.fetch_add(bytes, std::memory_order_relaxed);
}

}  // namespace

namespace internal {

constinit thread_local CounterBlock* this_thread_block = nullptr;

void CountSlow(std::size_t bytes) {
  if (this_thread_exited) {
    AddShared(late_block, bytes);
    return;
  }
  CounterBlock* b = TakeBlock();
  if (b == nullptr) {
    AddShared(late_block, bytes);
    return;
  }
  this_thread_block = b;
  // Registering the exit hook may allocate; the block is in place by then, so
  // that allocation is counted on the fast path rather than recursing here.
  static thread_local ReleaseAtThreadExit release;
  (void)release;
  CountAllocation(bytes);
}

}  // namespace internal

Totals ReadTotals() {
  Totals t;
  t.allocations = late_block.allocations.load(std::memory_order_relaxed);
  t.bytes = late_block.bytes.load(std::memory_order_relaxed);
  for (CounterBlock* b = all_blocks.load(std::memory_order_acquire); b != nullptr; b = b->next) {
    t.allocations += b->allocations.load(std::memory_order_relaxed);
    t.bytes += b->bytes.load(std::memory_order_relaxed);
  }
  return t;
}

}  // namespace runner::alloc
