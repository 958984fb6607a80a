/*
 * Collects waits into two process-wide profiles, one sampled by delay and one by count, and writes
 * each as text. Setting a positive rate registers a shared watcher, which passes waits to Record;
 * that thins them out, captures the stack and adds to the row kept for that stack. Text prints the
 * rows accumulated so far without clearing them, so later calls include earlier waits.
 */
#include "runner/files/contention_profile.h"

#include <fmt/format.h>

#include <atomic>
#include <cmath>
#include <iterator>
#include <mutex>
#include <random>
#include <unordered_map>

#include "runner/base/sync.h"
#include "runner/files/stack_text.h"
#include "runner/platform/fault/stack_trace.h"
#include "runner/platform/sampling/process_image.h"

namespace runner::profiles {

// The rate is atomic and outside the mutex, so a wait that isn't kept costs no lock. The mutex
// guards only the rows; being a plain std::mutex, it doesn't report its own waits back into
// Record.
struct ContentionProfile::Impl {
  std::atomic<int64_t> rate{0};
  mutable std::mutex mutex;
  struct Row {
    double delay_ns = 0;
    double count = 0;
  };
  std::unordered_map<Stack, Row, StackHash> rows;
};

namespace {

// The chance that decides whether an event is kept; its own per thread, so
// that sampling takes no lock.
double Uniform() {
  thread_local std::minstd_rand engine(static_cast<unsigned>(
      reinterpret_cast<uintptr_t>(&engine) ^ static_cast<uintptr_t>(std::random_device{}())));
  return std::generate_canonical<double, 32>(engine);
}

// The runner's locks and joins tell the profiles about their waits once
// either profile runs.
const WaitWatcher kWaitWatcher = {
    [] { return LockContentionProfile().active() || BlockingProfile().active(); },
    [](int64_t delay_ns, uintptr_t caller, bool lock) {
      // A lock wait may land in both profiles, each with its own rate and sampling; other waits
      // reach only the blocking one.
      if (lock) LockContentionProfile().Record(delay_ns, caller);
      BlockingProfile().Record(delay_ns, caller);
    },
};

}  // namespace

ContentionProfile::ContentionProfile(Sampling sampling) : sampling_(sampling), impl_(new Impl) {}

void ContentionProfile::SetRate(int64_t rate) {
  impl_->rate.store(rate > 0 ? rate : 0, std::memory_order_relaxed);
  // Rate 0 leaves the watcher registered; active() and the check in Record turn waits away
  // instead.
  if (rate > 0) WatchWaits(&kWaitWatcher);
}

bool ContentionProfile::active() const { return impl_->rate.load(std::memory_order_relaxed) > 0; }

void ContentionProfile::Record(int64_t delay_ns, uintptr_t caller) {
  Impl& state = *impl_;
  const int64_t rate = state.rate.load(std::memory_order_relaxed);
  if (rate <= 0) return;
  // Keeps the chance below above zero, so its inverse stays finite.
  if (delay_ns <= 0) delay_ns = 1;
  double weight = 1;  // how many events this one stands for
  if (sampling_ == Sampling::kByDelay) {
    if (rate > 1 && delay_ns < rate) {
      const double chance = static_cast<double>(delay_ns) / static_cast<double>(rate);
      if (Uniform() >= chance) return;
      // With rate 1000, a 250 ns wait is kept with chance 0.25 and weight 4, adding 1000 ns and a
      // count of 4.
      weight = 1 / chance;
    }
  } else if (rate > 1 && Uniform() * static_cast<double>(rate) >= 1) {
    // Kept one time in `rate`; the file's sampling period tells the reader.
    return;
  }
  uintptr_t pcs[platform::kMaxCapturedFrames];
  const int n = platform::CaptureStack(pcs, platform::kMaxCapturedFrames);
  const int first = FirstFrameAt(pcs, n, caller);
  const int depth = std::min(n - first, platform::kMaxStackFrames);
  if (depth <= 0) return;
  Stack stack(pcs + first, pcs + first + depth);
  std::lock_guard lock(state.mutex);
  Impl::Row& row = state.rows[std::move(stack)];
  row.delay_ns += static_cast<double>(delay_ns) * weight;
  row.count += weight;
}

std::string ContentionProfile::Text() const {
  Impl& state = *impl_;
  // Count-sampled rows are stored unscaled, so the rate must still be the one they were sampled at
  // when this runs.
  const int64_t rate = state.rate.load(std::memory_order_relaxed);
  std::string out = "--- contention:\ncycles/second=1000000000\n";
  fmt::format_to(std::back_inserter(out), "sampling period={}\n",
                 sampling_ == Sampling::kByCount && rate > 1 ? rate : 1);
  {
    std::lock_guard lock(state.mutex);
    for (const auto& [stack, row] : state.rows) {
      // Weights can be fractional; rounding only here keeps errors from adding up.
      const auto count = static_cast<int64_t>(std::llround(row.count));
      fmt::format_to(std::back_inserter(out), "{} {}", std::llround(row.delay_ns),
                     count > 0 ? count : 1);
      AppendStack(out, stack.data(), stack.size());
      out += '\n';
    }
  }
  out += platform::MemoryMapText();
  return out;
}

ContentionProfile& BlockingProfile() {
  static ContentionProfile profile(ContentionProfile::Sampling::kByDelay);
  return profile;
}

ContentionProfile& LockContentionProfile() {
  static ContentionProfile profile(ContentionProfile::Sampling::kByCount);
  return profile;
}

}  // namespace runner::profiles
