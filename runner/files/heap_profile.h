// The allocation profile: allocations sampled in the replaced operator new, on
// average one per `rate` bytes allocated (each one when the rate is 1), with
// their stacks and whether they are still live; written in the legacy heap
// profile text format, which readers un-sample by the rate in its header.
#pragma once

#include <cstdint>
#include <string>

namespace runner::profiles {

inline constexpr int64_t kDefaultAllocationSampleRate = 512 * 1024;

// Starts sampling at `rate` bytes (the default when it is 0 or less). Threads
// that exist already pick the change up on their next trip off the fast path;
// the calling thread at once.
void StartAllocationSampling(int64_t rate);

// The whole file: header, one line per stack, then the memory map.
std::string AllocationProfileText();

// A full collection, as the end of the run asks for before the profile and a
// benchmark call before it starts. There is no collector here: every
// allocation is freed by its owner when it goes out of use, so there is nothing
// left to reclaim and this does nothing but mark the moment in the trace.
void FullCollection();

}  // namespace runner::profiles
