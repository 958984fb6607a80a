// The stack walk that the Windows crash and time-out handling share with the
// capture of the calling thread's own stack and with the CPU profile sampler.
#pragma once

#include <windows.h>

#include <cstdint>

namespace runner::platform {

// Walks the stack from `context` (which it consumes) through the unwind tables,
// writing up to `max` counters: the context's own first, then return addresses.
// Reads only stack memory within [stack_low, stack_high) and allocates nothing,
// so it is safe while another thread is suspended or in an exception filter.
int WalkStack(CONTEXT& context, uintptr_t stack_low, uintptr_t stack_high, uintptr_t* pcs,
              int max);

// The calling thread's stack: its lowest reservable address and its base.
void CurrentStackLimits(uintptr_t& low, uintptr_t& high);

// Receives one profile sample: the exact interrupted counter, then return
// addresses. Called on the sampling thread, with no thread suspended.
using ThreadSampleSink = void (*)(const uintptr_t* pcs, int depth);

// Samples each registered thread but the caller by the processor time it used
// since the previous call: one sample per `period_100ns` of it (at most a few
// per call). A thread is suspended only to read its context and copy its
// stack; the walk runs on the copy after it resumes, so nothing is called that
// could wait on a lock the stopped thread holds.
void SampleRegisteredThreads(uint64_t period_100ns, ThreadSampleSink sink);

}  // namespace runner::platform
