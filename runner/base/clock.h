// The runner's clocks, in nanoseconds: monotonic for measuring, wall for seeds.
#pragma once

#include <chrono>
#include <cstdint>

namespace runner {

inline int64_t MonotonicNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Wall-clock time in nanoseconds since the epoch: a seed that differs from run to run.
inline int64_t WallClockNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace runner
