// What the Windows CPU profile's sampler reads of the registry: each registered
// thread's handle, with the registry held so that none goes away meanwhile.
#pragma once

#include <windows.h>

#include <cstdint>

namespace runner::platform {

struct RegisteredThread {
  DWORD id = 0;
  HANDLE handle = nullptr;  // may suspend the thread and read its context
  uintptr_t stack_high = 0;
};

// Calls `visit` for every registered thread but the caller, under the
// registry's lock; `visit` must not register or unregister threads.
void VisitOtherThreads(void (*visit)(const RegisteredThread& thread, void* data), void* data);

}  // namespace runner::platform
