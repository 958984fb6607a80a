#include "runner/files/heap_profile.h"

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>

#include "runner/alloc/sampling.h"
#include "runner/base/clock.h"
#include "runner/base/cold_storage.h"
#include "runner/files/stack_text.h"
#include "runner/files/trace.h"
#include "runner/platform/fault/stack_trace.h"
#include "runner/platform/sampling/process_image.h"

namespace runner::profiles {
namespace {

using platform::kMaxCapturedFrames;
using platform::kMaxStackFrames;

using alloc::internal::bytes_until_sample;
using alloc::internal::live_samples;

std::atomic<int64_t> sampling_rate{0};  // 0: not sampling
// Bumped on each start, so a thread knows to draw a fresh interval.
std::atomic<uint32_t> sampling_epoch{0};
constinit thread_local uint32_t thread_epoch = 0;
constinit thread_local uint64_t thread_random = 0;
// Set while this thread records, so the recorder's own work is never recorded.
constinit thread_local bool recording = false;

// Everything below is reached from inside operator new and delete, so it is
// made with malloc and guarded by a plain mutex: nothing here may allocate
// through new.
struct Bucket {
  Bucket* next;
  uint64_t hash;
  uint64_t allocs;
  uint64_t alloc_bytes;
  uint64_t frees;
  uint64_t free_bytes;
  int depth;
  uintptr_t pcs[kMaxStackFrames];
};

struct Live {
  Live* next;
  void* ptr;
  std::size_t size;
  Bucket* bucket;
};

constexpr std::size_t kBucketHeads = 4096;
constexpr int kLiveBits = 16;
constexpr std::size_t kLiveHeads = std::size_t{1} << kLiveBits;

std::mutex mutex;
RUNNER_COLD_STORAGE Bucket* buckets[kBucketHeads];
std::size_t bucket_count = 0;
RUNNER_COLD_STORAGE Live* live[kLiveHeads];
// How many live records each chain holds, readable without the mutex: a delete
// whose chain is empty is done at once.
RUNNER_COLD_STORAGE std::array<std::atomic<uint32_t>, kLiveHeads> live_in_chain{};

std::size_t LiveChain(const void* p) {
  return static_cast<std::size_t>((reinterpret_cast<uintptr_t>(p) >> 4) * 0x9E3779B97F4A7C15ULL >>
                                  (64 - kLiveBits));
}

// Exponentially distributed, mean `rate`: sampling then works as a Poisson
// process over the bytes, which is what the readers' un-sampling assumes.
int64_t NextInterval(int64_t rate) {
  if (rate <= 1) return 0;
  uint64_t x = thread_random;
  if (x == 0)
    x = (reinterpret_cast<uintptr_t>(&thread_random) ^ static_cast<uint64_t>(MonotonicNanos())) | 1;
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  thread_random = x;
  const uint64_t r = x * 0x2545F4914F6CDD1DULL;
  const double u = (static_cast<double>(r >> 11) + 0.5) / 9007199254740992.0;  // in (0, 1)
  const double interval = -std::log(u) * static_cast<double>(rate);
  return interval > 1e15 ? int64_t{1'000'000'000'000'000} : static_cast<int64_t>(interval);
}

Bucket* FindBucket(const uintptr_t* pcs, int depth) {
  const uint64_t hash = HashAddresses(pcs, depth);
  Bucket*& head = buckets[hash % kBucketHeads];
  for (Bucket* b = head; b != nullptr; b = b->next) {
    if (b->hash == hash && b->depth == depth &&
        std::memcmp(b->pcs, pcs, static_cast<std::size_t>(depth) * sizeof(uintptr_t)) == 0) {
      return b;
    }
  }
  auto* b = static_cast<Bucket*>(std::calloc(1, sizeof(Bucket)));
  if (b == nullptr) return nullptr;
  b->hash = hash;
  b->depth = depth;
  std::memcpy(b->pcs, pcs, static_cast<std::size_t>(depth) * sizeof(uintptr_t));
  b->next = head;
  head = b;
  ++bucket_count;
  return b;
}

void Record(void* p, std::size_t size, uintptr_t caller) {
  uintptr_t pcs[kMaxCapturedFrames];
  const int n = platform::CaptureStack(pcs, kMaxCapturedFrames);
  const int first = FirstFrameAt(pcs, n, caller);
  const int depth = n - first < kMaxStackFrames ? n - first : kMaxStackFrames;
  if (depth <= 0) return;  // nothing to attribute it to
  auto* entry = static_cast<Live*>(std::malloc(sizeof(Live)));
  std::lock_guard lock(mutex);
  Bucket* b = FindBucket(pcs + first, depth);
  if (b == nullptr) {
    std::free(entry);
    return;
  }
  ++b->allocs;
  b->alloc_bytes += size;
  if (entry == nullptr) return;  // counted, but its free will go unseen
  const std::size_t chain = LiveChain(p);
  *entry = Live{live[chain], p, size, b};
  live[chain] = entry;
  live_in_chain[chain].fetch_add(1, std::memory_order_relaxed);
  live_samples.fetch_add(1, std::memory_order_relaxed);
}

// The allocation that took this thread's count below zero: sets the count
// anew and records the allocation when its interval is up. Registered only
// once the rate is set, so the rate is never 0 here.
void Sample(void* p, std::size_t size, uintptr_t caller) {
  const int64_t rate = sampling_rate.load(std::memory_order_relaxed);
  const uint32_t epoch = sampling_epoch.load(std::memory_order_relaxed);
  if (thread_epoch != epoch) {
    // This thread's count began before sampling did: start it afresh here.
    thread_epoch = epoch;
    bytes_until_sample = NextInterval(rate) - static_cast<int64_t>(size);
    if (bytes_until_sample >= 0) return;
  }
  bytes_until_sample = NextInterval(rate);
  if (recording) return;
  recording = true;
  Record(p, size, caller);
  recording = false;
}

// A free while sampled allocations are live: if `p` is one, its bucket is
// credited and its record dropped.
void CreditFree(void* p) {
  if (p == nullptr) return;
  const std::size_t chain = LiveChain(p);
  if (live_in_chain[chain].load(std::memory_order_relaxed) == 0) return;
  Live* found = nullptr;
  {
    std::lock_guard lock(mutex);
    for (Live** link = &live[chain]; *link != nullptr; link = &(*link)->next) {
      if ((*link)->ptr != p) continue;
      found = *link;
      *link = found->next;
      ++found->bucket->frees;
      found->bucket->free_bytes += found->size;
      live_in_chain[chain].fetch_sub(1, std::memory_order_relaxed);
      live_samples.fetch_sub(1, std::memory_order_relaxed);
      break;
    }
  }
  std::free(found);
}

constexpr alloc::AllocationSampler kSampler{&Sample, &CreditFree};

}  // namespace

void StartAllocationSampling(int64_t rate) {
  platform::PrepareStackCapture();
  sampling_rate.store(rate > 0 ? rate : kDefaultAllocationSampleRate, std::memory_order_relaxed);
  sampling_epoch.fetch_add(1, std::memory_order_relaxed);
  alloc::SampleAllocationsWith(&kSampler);
  bytes_until_sample = 0;
}

std::string AllocationProfileText() {
  const int64_t rate = sampling_rate.load(std::memory_order_relaxed);
  // Copied out under the mutex with malloc, formatted after it: formatting
  // allocates, and those allocations may be sampled.
  Bucket* copy = nullptr;
  std::size_t count = 0;
  {
    std::lock_guard lock(mutex);
    copy = static_cast<Bucket*>(std::malloc((bucket_count + 1) * sizeof(Bucket)));
    if (copy != nullptr) {
      for (Bucket* head : buckets) {
        for (Bucket* b = head; b != nullptr; b = b->next) copy[count++] = *b;
      }
    }
  }
  uint64_t totals[4] = {0, 0, 0, 0};
  std::string rows;
  for (std::size_t i = 0; i < count; ++i) {
    const Bucket& b = copy[i];
    const uint64_t in_use = b.allocs - b.frees;
    const uint64_t in_use_bytes = b.alloc_bytes - b.free_bytes;
    totals[0] += in_use;
    totals[1] += in_use_bytes;
    totals[2] += b.allocs;
    totals[3] += b.alloc_bytes;
    fmt::format_to(std::back_inserter(rows), "{}: {} [{}: {}]", in_use, in_use_bytes, b.allocs,
                   b.alloc_bytes);
    AppendStack(rows, b.pcs, static_cast<std::size_t>(b.depth));
    rows += '\n';
  }
  std::free(copy);
  std::string out = fmt::format("heap profile: {}: {} [{}: {}] @ heap_v2/{}\n", totals[0],
                                totals[1], totals[2], totals[3], rate);
  out += rows;
  out += "\nMAPPED_LIBRARIES:\n";
  out += platform::MemoryMapText();
  return out;
}

void FullCollection() { TraceSlice slice("full collection", "gc"); }

}  // namespace runner::profiles
