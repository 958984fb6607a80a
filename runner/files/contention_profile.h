// The blocking and lock-contention profiles: how long the runner's threads
// waited, and where, written in the legacy contention text format ("---
// contention:", the clock rate, the sampling period, rows "<delay> <count> @
// addresses", then the memory map). Delays are in nanoseconds, so the clock
// rate is given as 10^9 per second.
#pragma once

#include <cstdint>
#include <string>

namespace runner::profiles {

class ContentionProfile;

// Every wait that blocked, sampled by time: waits of `rate` nanoseconds or more
// are all kept, shorter ones with a chance in proportion to their length and
// weighted back up, so totals stay right. Rate 1 keeps every wait; 0 or less
// keeps none.
ContentionProfile& BlockingProfile();
// Every lock that was contended, sampled as one in `rate` on average and
// weighted back up by the reader. Rate 1 keeps every one; 0 or less none.
ContentionProfile& LockContentionProfile();

class ContentionProfile {
 public:
  enum class Sampling { kByDelay, kByCount };
  explicit ContentionProfile(Sampling sampling);

  void SetRate(int64_t rate);
  bool active() const;

  // Records a wait of `delay_ns` whose stack starts at the return address
  // `caller`, found in a capture taken here.
  void Record(int64_t delay_ns, uintptr_t caller);

  std::string Text() const;

 private:
  struct Impl;
  const Sampling sampling_;
  // Never freed: waits can still be recorded while the process ends.
  Impl* const impl_;
};

}  // namespace runner::profiles
