// The allocation profile's hook in the replaced operator new and delete. Each
// thread counts down the bytes it allocates; only the allocation that takes the
// count below zero leaves the fast path, and it is handed to the registered
// sampler, if any. Delete looks any further only while a sampled allocation is
// still live.
//
// alloc/ stands below the profiles, so it never names them: the allocation
// profile (files/heap_profile) registers its sampler when it starts, as the
// wait profiles register with base/sync.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace runner::alloc {

// Who is told about allocations that leave the fast path. Both run inside
// operator new or delete, so neither may allocate through new.
struct AllocationSampler {
  // The allocation `p` of `size` bytes took this thread's count below zero;
  // `caller` is the return address of operator new, where a recorded stack
  // starts. Sets the count anew (internal::bytes_until_sample).
  void (*sample)(void* p, std::size_t size, uintptr_t caller);
  // `p` is being freed while some sampled allocation is live
  // (internal::live_samples, which the sampler keeps, is not zero).
  void (*credit_free)(void* p);
};

// Sets the sampler (nullptr: none) and returns the one it replaces. It must
// live as long as the process: an allocation may reach it on any thread at
// any time.
const AllocationSampler* SampleAllocationsWith(const AllocationSampler* sampler);

namespace internal {
extern constinit thread_local int64_t bytes_until_sample;
extern std::atomic<uint64_t> live_samples;
// Without a sampler a thread looks again after this many bytes.
inline constexpr int64_t kIdleRecheckBytes = int64_t{1} << 30;
// The slow paths: each loads the registered sampler and hands it the call.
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
