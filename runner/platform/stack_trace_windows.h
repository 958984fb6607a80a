// The stack walk that the Windows crash and time-out handling share with the
// capture of the calling thread's own stack.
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

}  // namespace runner::platform
