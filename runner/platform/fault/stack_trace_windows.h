// The stack walk that the Windows crash and time-out handling share with the
// capture of the calling thread's own stack and with the CPU profile sampler.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace runner::platform {

// Walks the stack from `context` (which it consumes) through the unwind tables,
// writing up to `max` counters: the context's own first, then return addresses.
// Reads only stack memory within [stack_low, stack_high) and allocates nothing,
// so it is safe while another thread is suspended or in an exception filter.
int WalkStack(CONTEXT& context, uintptr_t stack_low, uintptr_t stack_high, uintptr_t* pcs, int max);

// The calling thread's stack: its lowest reservable address and its base.
void CurrentStackLimits(uintptr_t& low, uintptr_t& high);

// The stack of another thread, taken without walking it while it is stopped:
// the system's unwinder may take the loader's lock, which the stopped thread
// may hold. The thread is suspended only to read its context and copy its stack
// from the stack pointer up to `stack_high` (at most `size` bytes); every word
// and register that pointed into the copied range then points into the copy,
// so that WalkStack over [buffer, buffer + returned size) runs after the
// thread resumes. Returns 0 when the thread could not be read.
std::size_t CopyStackOfThread(HANDLE thread, uintptr_t stack_high, CONTEXT& context,
                              unsigned char* buffer, std::size_t size);

// The whole capture of another thread: copy, then walk. Allocates nothing.
int CaptureStackOfThread(HANDLE thread, uintptr_t stack_high, unsigned char* buffer,
                         std::size_t size, uintptr_t* pcs, int max);

}  // namespace runner::platform
