// What stands behind a benchmark handle: the timer's figures, the failed
// mark, the messages and the store of extra measurements. The runner's
// measurement reads them here; the handle in the front door only forwards.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runner/handles.h"
#include "runner/registry.h"
#include "runner/run/child_names.h"
#include "runner/run/test_state.h"

namespace runner::internal {

// A benchmark routine as the measurement calls it: a registered function, or
// the callable a parent handed to RunChild (which outlives the child's
// measurement, since RunChild waits for it).
struct BenchRoutine {
  BenchmarkRoutine plain = nullptr;
  void (*call)(void* context, BenchmarkHandle& b) = nullptr;
  void* context = nullptr;

  BenchRoutine(BenchmarkRoutine routine) : plain(routine) {}  // NOLINT: implicit on purpose
  BenchRoutine(void (*c)(void*, BenchmarkHandle&), void* ctx) : call(c), context(ctx) {}
  void operator()(BenchmarkHandle& b) const {
    if (plain != nullptr) {
      plain(b);
    } else {
      call(context, b);
    }
  }
};

class BenchmarkState;

// The benchmark phase's service to a routine that runs children: measuring
// and reporting one child of `parent`. The phase registers itself on each
// handle it makes, so the handle needs nothing from the phase above it.
class ChildMeasurer {
 public:
  // Returns whether the child passed (or was not selected).
  virtual bool MeasureChild(BenchmarkState& parent, std::string_view name,
                            BenchRoutine routine) = 0;

 protected:
  ~ChildMeasurer() = default;
};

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

  // Set by the phase for each measurement; outside a phase (a bare Measure)
  // there are no children and a parallel body runs on one thread.
  ChildMeasurer* children = nullptr;
  std::string name;        // the full name, without the processor suffix
  int64_t processors = 1;  // of this measurement: threads of RunParallel
  // Whether a call of this handle ran (or skipped) a child: such a routine is
  // a parent, measured by its children alone.
  bool ran_children = false;
  // The names given to children in the current call, with how often each was
  // asked for, so that repeats are numbered.
  ChildNames child_names;
  int64_t bytes_per_iteration = 0;
  bool report_allocations = false;

  void MarkFailed() { failed.store(true, std::memory_order_release); }
};

inline BenchmarkState& StateOf(BenchmarkHandle& b) { return HandleAccess::StateOf(b); }
inline const BenchmarkState& StateOf(const BenchmarkHandle& b) { return HandleAccess::StateOf(b); }

}  // namespace runner::internal
