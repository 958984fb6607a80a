// The run's deadline as a time point, for tests that wait and would rather
// stop before the run's time limit ends them.
#pragma once

#include <chrono>
#include <optional>

#include "runner/handles.h"

namespace runner {

// When the run's time limit passes, or nothing without a limit.
inline std::optional<std::chrono::steady_clock::time_point> Deadline(const TestHandle& t) {
  const int64_t ns = t.deadline_ns();
  if (ns == 0) return std::nullopt;
  return std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::nanoseconds(ns)));
}

}  // namespace runner
