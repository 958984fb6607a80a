#include "runner/crash/process_end.h"

#include <atomic>

#include "runner/platform/process/raw_io.h"

namespace runner::crash {
namespace {

// The holder's reason in the top byte, its thread below: one word, so a
// handler claims with a single compare-and-swap.
constexpr int kReasonShift = 56;
constexpr uint64_t kOwnerMask = (uint64_t{1} << kReasonShift) - 1;

std::atomic<uint64_t> claim{0};

EndClaim Decode(uint64_t word, bool won) {
  return {won, static_cast<EndReason>(word >> kReasonShift), word & kOwnerMask};
}

}  // namespace

EndClaim ClaimProcessEnd(EndReason reason) {
  const uint64_t me = platform::CurrentThreadId() & kOwnerMask;
  const uint64_t mine = (static_cast<uint64_t>(reason) << kReasonShift) | me;
  uint64_t held = 0;
  if (claim.compare_exchange_strong(held, mine)) return Decode(mine, true);
  const EndClaim current = Decode(held, false);
  return {current.owner == me, current.reason, current.owner};
}

void ParkIfEndingElsewhere() {
  const uint64_t held = claim.load(std::memory_order_acquire);
  if (held != 0 && (held & kOwnerMask) != (platform::CurrentThreadId() & kOwnerMask)) {
    platform::ParkForever();
  }
}

}  // namespace runner::crash
