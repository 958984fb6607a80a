#include "runner/alloc/sampling.h"

namespace runner::alloc {
namespace {

// Set once, when the allocation profile starts; read on every slow path.
std::atomic<const AllocationSampler*> sampler{nullptr};

}  // namespace

const AllocationSampler* SampleAllocationsWith(const AllocationSampler* s) {
  return sampler.exchange(s, std::memory_order_acq_rel);
}

namespace internal {

// A new thread starts at zero, so its first allocation looks at whether
// sampling is on.
constinit thread_local int64_t bytes_until_sample = 0;
// Alone on its line: every delete reads it, and it changes only when a sampled
// allocation is recorded or freed.
alignas(64) std::atomic<uint64_t> live_samples{0};

void SampleSlow(void* p, std::size_t size, uintptr_t caller) {
  const AllocationSampler* s = sampler.load(std::memory_order_acquire);
  if (s == nullptr) {
    bytes_until_sample = kIdleRecheckBytes;
    return;
  }
  s->sample(p, size, caller);
}

void CreditFreeSlow(void* p) {
  // A sampler unset while its samples are live leaves their frees uncredited.
  if (const AllocationSampler* s = sampler.load(std::memory_order_acquire)) s->credit_free(p);
}

}  // namespace internal
}  // namespace runner::alloc
