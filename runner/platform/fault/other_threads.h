// Asking the other threads, at the end of a run, whether a fault is on its way
// on any of them. A fault signal that the system has already delivered to a
// thread (pending, or its handler just entered) is counted by FaultsBegun
// (fault_capture.h) only from the handler's first step; the run's normal end
// must count it before it writes its verdict. So the end asks every other
// registered thread to answer from a signal handler. Every fault handler
// blocks the question, so a thread never answers from inside one (and its
// fault is counted from the handler's first step); the system delivers a
// pending fault signal before the question. A thread that has answered had
// no fault delivered before the question was.
#pragma once

#include <cstddef>
#include <cstdint>

namespace runner::platform {

// Sends the question to every registered thread but the caller and waits for
// their answers against one deadline, `wait_ns` from now. Returns how many of
// the threads asked did not answer: 0 when all did, or when no other
// registered thread lives (then at once, with no system call). It returns as
// soon as every asked thread answered, or a fault's capture began anywhere
// (FaultsBegun rose), or the deadline passed. A thread that blocks every
// signal, or is in its fault handler, does not answer; the deadline bounds it.
// Allocates nothing; takes the registry's lock against the same deadline
// (not taken by then: nobody is asked, and every other thread counts as
// silent). One caller at a time.
// Windows: does nothing and returns 0 at once (no such delivery window is
// known there: an exception is dispatched on the faulting thread itself).
std::size_t AwaitOtherThreadsAnswer(int64_t wait_ns);

// Called by the fault capture right after a fault's capture began, to wake
// a waiting AwaitOtherThreadsAnswer. Async-signal-safe.
void WakeAnswerWait();

}  // namespace runner::platform
