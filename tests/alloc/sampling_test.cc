// The sampler that alloc/ hands allocations to: whoever registers it (the
// allocation profile, in a run) gets the allocation that takes a thread's
// count below zero, and the frees while a sample is live.
#include "runner/alloc/sampling.h"

#include <gtest/gtest.h>

#include <new>

namespace runner::alloc {
namespace {

void* sampled = nullptr;
std::size_t sampled_size = 0;
void* credited = nullptr;

void Sample(void* p, std::size_t size, uintptr_t) {
  if (sampled == nullptr) {
    sampled = p;
    sampled_size = size;
    internal::live_samples.fetch_add(1, std::memory_order_relaxed);
  }
  internal::bytes_until_sample = internal::kIdleRecheckBytes;
}

void CreditFree(void* p) {
  if (p != sampled || credited != nullptr) return;
  credited = p;
  internal::live_samples.fetch_sub(1, std::memory_order_relaxed);
}

constexpr AllocationSampler kCounting{&Sample, &CreditFree};

TEST(AllocSampler, GetsTheAllocationThatLeavesTheFastPathAndItsFree) {
  const AllocationSampler* before = SampleAllocationsWith(&kCounting);
  internal::bytes_until_sample = 0;  // the next allocation leaves the fast path
  void* p = ::operator new(24);
  ::operator delete(p);
  SampleAllocationsWith(before);
  EXPECT_EQ(sampled, p);
  EXPECT_EQ(sampled_size, 24u);
  EXPECT_EQ(credited, p);
}

TEST(AllocSampler, WithoutOneAThreadLooksAgainMuchLater) {
  const AllocationSampler* before = SampleAllocationsWith(nullptr);
  internal::bytes_until_sample = 0;
  void* p = ::operator new(24);
  const int64_t left = internal::bytes_until_sample;
  ::operator delete(p);
  SampleAllocationsWith(before);
  EXPECT_EQ(left, internal::kIdleRecheckBytes);
}

}  // namespace
}  // namespace runner::alloc
