// Process-wide cumulative allocation figures, counted by the replaced global
// operator new. Each thread counts into a block of its own with plain loads and
// stores (no locked instruction, no shared cache line), and a reader sums the
// blocks. A block outlives its thread and is handed to the next new thread, so
// no count ever moves and every total a reader sees is monotonic.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace runner::alloc {

struct Totals {
  uint64_t allocations = 0;
  uint64_t bytes = 0;
};

// Sums every thread's counts. Safe from any thread; costs one pass over the blocks.
Totals ReadTotals();

struct CounterBlock {
  std::atomic<uint64_t> allocations{0};
  std::atomic<uint64_t> bytes{0};
  std::atomic<bool> in_use{false};
  CounterBlock* next = nullptr;
};

namespace internal {
extern constinit thread_local CounterBlock* this_thread_block;
// Takes a block for this thread, or counts into the shared block for a thread
// that is past its exit.
void CountSlow(std::size_t bytes);
}  // namespace internal

// Called once per allocation. Only the owning thread writes its block, so a
// relaxed load and store suffice and compile to plain moves.
inline void CountAllocation(std::size_t bytes) {
  CounterBlock* block = internal::this_thread_block;
  if (block == nullptr) [[unlikely]] {
    internal::CountSlow(bytes);
    return;
  }
  block->allocations.store(block->allocations.load(std::memory_order_relaxed) + 1,
                           std::memory_order_relaxed);
  block->bytes.store(block->bytes.load(std::memory_order_relaxed) + bytes,
                     std::memory_order_relaxed);
}

}  // namespace runner::alloc
