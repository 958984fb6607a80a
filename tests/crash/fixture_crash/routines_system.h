// What the crash routines do that each system does its own way. The cases
// that a system has no form of (a fork, a timer's thread) are left out of its
// runs; there these only fault where they are called.
#pragma once

namespace crash {

// Returns once another thread holds the C library's allocator lock and will
// never let it go (or, should that never happen, after a few seconds).
void HoldAllocatorLock();

// Runs `fault` in a child process made by fork, and ends this process with
// the child's status once it has ended.
[[noreturn]] void FaultInForkedChild(void (*fault)());

// Runs `fault` from the callback of a timer that the C library calls on a
// thread of its own, with every signal blocked; never returns.
[[noreturn]] void FaultInTimerCallback(void (*fault)());

// Runs `fault` on a thread made by the clone system call (sharing this
// thread's memory, signal handlers and thread-local storage); never returns.
[[noreturn]] void FaultInRawClone(void (*fault)());

}  // namespace crash
