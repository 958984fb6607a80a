// The runner's one clock: monotonic, in nanoseconds.
#pragma once

#include <chrono>
#include <cstdint>

namespace runner {

inline int64_t MonotonicNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace runner
