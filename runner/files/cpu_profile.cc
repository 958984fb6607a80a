#include "runner/files/cpu_profile.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "runner/files/stack_text.h"
#include "runner/platform/fault/stack_trace.h"
#include "runner/platform/sampling/process_image.h"
#include "runner/platform/sampling/profile_timer.h"

namespace runner::profiles {
namespace {

using platform::kMaxStackFrames;

// Samples are gathered inside a signal handler, so everything they need is
// made before the timer starts: a table of distinct stacks with counts and, for
// stacks that find no room in it, a log of evicted records.
struct Entry {
  uintptr_t count;
  uintptr_t depth;
  uintptr_t pcs[kMaxStackFrames];
};

constexpr std::size_t kBuckets = 4096;
constexpr std::size_t kProbes = 8;
constexpr std::size_t kLogWords = std::size_t{1} << 17;

struct Samples {
  Entry* table = nullptr;
  uintptr_t* log = nullptr;
  std::size_t log_used = 0;
};

Samples samples;
std::atomic<bool> accepting{false};
// Held while a handler records, and by the writer once the timer is off. Two
// threads can take the signal at once; the second sample is dropped rather
// than waited for inside a handler.
std::atomic_flag busy = ATOMIC_FLAG_INIT;
std::atomic<uint64_t> dropped{0};

void Evict(Entry& e) {
  const std::size_t words = 2 + e.depth;
  if (samples.log_used + words > kLogWords) {
    dropped.fetch_add(e.count, std::memory_order_relaxed);
    return;
  }
  uintptr_t* out = samples.log + samples.log_used;
  out[0] = e.count;
  out[1] = e.depth;
  std::memcpy(out + 2, e.pcs, e.depth * sizeof(uintptr_t));
  samples.log_used += words;
}

void Record(const uintptr_t* pcs, int depth) {
  const uint64_t hash = HashAddresses(pcs, depth);
  const std::size_t home = hash % kBuckets;
  for (std::size_t probe = 0; probe < kProbes; ++probe) {
    Entry& e = samples.table[(home + probe) % kBuckets];
    if (e.count == 0) {
      e.count = 1;
      e.depth = static_cast<uintptr_t>(depth);
      std::memcpy(e.pcs, pcs, static_cast<std::size_t>(depth) * sizeof(uintptr_t));
      return;
    }
    if (e.depth == static_cast<uintptr_t>(depth) &&
        std::memcmp(e.pcs, pcs, static_cast<std::size_t>(depth) * sizeof(uintptr_t)) == 0) {
      ++e.count;
      return;
    }
  }
  Entry& victim = samples.table[home];
  Evict(victim);
  victim.count = 1;
  victim.depth = static_cast<uintptr_t>(depth);
  std::memcpy(victim.pcs, pcs, static_cast<std::size_t>(depth) * sizeof(uintptr_t));
}

void OnSample(const uintptr_t* pcs, int depth) {
  if (busy.test_and_set(std::memory_order_acquire)) {
    dropped.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  if (accepting.load(std::memory_order_relaxed) && depth > 0) Record(pcs, depth);
  busy.clear(std::memory_order_release);
}

void AppendWords(std::string& out, std::initializer_list<uintptr_t> words) {
  for (uintptr_t w : words) out.append(reinterpret_cast<const char*>(&w), sizeof w);
}

}  // namespace

std::optional<std::string> StartCpuProfile() {
  if (samples.table != nullptr) return std::string("cpu profiling already in use");
  // calloc, not new: this memory is no allocation of the code under test.
  samples.table = static_cast<Entry*>(std::calloc(kBuckets, sizeof(Entry)));
  samples.log = static_cast<uintptr_t*>(std::calloc(kLogWords, sizeof(uintptr_t)));
  samples.log_used = 0;
  if (samples.table == nullptr || samples.log == nullptr) {
    std::free(samples.table);
    std::free(samples.log);
    samples = Samples{};
    return std::string(std::strerror(ENOMEM));
  }
  accepting.store(true, std::memory_order_release);
  std::string error;
  if (!platform::StartProfileTimer(kCpuSamplesPerSecond, OnSample, error)) {
    accepting.store(false, std::memory_order_release);
    std::free(samples.table);
    std::free(samples.log);
    samples = Samples{};
    return error;
  }
  return std::nullopt;
}

std::string StopCpuProfile() {
  if (samples.table == nullptr) return {};
  platform::StopProfileTimer();
  accepting.store(false, std::memory_order_release);
  // Wait out a handler that is recording now; later ones see `accepting` off.
  while (busy.test_and_set(std::memory_order_acquire)) std::this_thread::yield();

  std::string out;
  const uintptr_t period_us = 1'000'000 / kCpuSamplesPerSecond;
  AppendWords(out, {0, 3, 0, period_us, 0});
  out.append(reinterpret_cast<const char*>(samples.log), samples.log_used * sizeof(uintptr_t));
  for (std::size_t i = 0; i < kBuckets; ++i) {
    const Entry& e = samples.table[i];
    if (e.count == 0) continue;
    AppendWords(out, {e.count, e.depth});
    out.append(reinterpret_cast<const char*>(e.pcs), e.depth * sizeof(uintptr_t));
  }
  AppendWords(out, {0, 1, 0});
  out += platform::MemoryMapText();

  std::free(samples.table);
  std::free(samples.log);
  samples = Samples{};
  busy.clear(std::memory_order_release);
  return out;
}

}  // namespace runner::profiles
