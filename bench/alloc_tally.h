// The harness's own count of heap allocations, kept apart from the runner's.
//
// The runner counts at operator new; this counts one level lower, at the C
// allocator, which every operator new, every container and every library
// routine ends up in. The two must agree for the package's routines: a
// difference would mean an allocation that the runner's figures miss or a
// count that one of them gets wrong.
#pragma once

#include <cstdint>

namespace bench {

struct Tally {
  uint64_t allocations = 0;
  uint64_t bytes = 0;
};

// What the calling thread has asked of the C allocator since it started:
// malloc, calloc, realloc and the aligned forms each count as one allocation
// of the bytes requested. Every measurement runs on the main thread.
Tally ThreadTally();

inline Tally operator-(Tally a, Tally b) {
  return {a.allocations - b.allocations, a.bytes - b.bytes};
}

}  // namespace bench
