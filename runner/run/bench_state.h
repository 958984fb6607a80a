// What stands behind a benchmark handle: the timer's figures, the failed
// mark, the messages and the store of extra measurements. The runner's
// measurement reads them here; the handle in the front door only forwards.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "runner/handles.h"
#include "runner/run/test_state.h"

namespace runner::internal {

class BenchmarkState {
 public:
  bool timer_running = false;
  int64_t start_ns = 0;
  uint64_t start_allocations = 0;
  uint64_t start_bytes = 0;
  int64_t elapsed_ns = 0;
  uint64_t allocations = 0;
  uint64_t allocated_bytes = 0;
  // The store of extra measurements: named per-iteration figures (a unit such
  // as "items/op" and its value) that a routine reports beside the time and
  // memory columns. ResetTimer makes it the first time, with room for 16, and
  // empties it after, always before reading the allocation figures, so its
  // allocation is never measured.
  std::vector<std::pair<std::string, double>> extra;
  bool extra_made = false;
  std::atomic<bool> failed{false};
  CollectedMessages messages;

  void MarkFailed() { failed.store(true, std::memory_order_release); }
};

inline BenchmarkState& StateOf(BenchmarkHandle& b) { return HandleAccess::StateOf(b); }
inline const BenchmarkState& StateOf(const BenchmarkHandle& b) { return HandleAccess::StateOf(b); }

}  // namespace runner::internal
