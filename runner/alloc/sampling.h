// The allocation profile's hook in the replaced operator new and delete. Each
// thread counts down the bytes it allocates; only the allocation that takes the
// count below zero leaves the fast path, and it is recorded only while an
// allocation profile is being gathered. Delete looks any further only while a
// recorded allocation is still live.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace runner::alloc {

namespace internal {
extern constinit thread_local int64_t bytes_until_sample;
extern std::atomic<uint64_t> live_samples;
// `caller` is the return address of operator new: where the recorded stack starts.
void SampleSlow(void* p, std::size_t size, uintptr_t caller);
void CreditFreeSlow(void* p);
}  // namespace internal

inline void SampleAllocation(void* p, std::size_t size, uintptr_t caller) {
  const int64_t left = internal::bytes_until_sample - static_cast<int64_t>(size);
  internal::bytes_until_sample = left;
  if (left < 0) [[unlikely]]
    internal::SampleSlow(p, size, caller);
}

inline void NoteFree(void* p) {
  if (internal::live_samples.load(std::memory_order_relaxed) != 0) [[unlikely]] {
    internal::CreditFreeSlow(p);
  }
}

}  // namespace runner::alloc
