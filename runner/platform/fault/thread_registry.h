// Every thread of the process, known by name. A thread is registered from its
// first instruction to its end, whoever started it: the runner's own threads,
// the threads a routine starts (std::thread or the system's call, joined or
// detached) and those a library starts. Registration gives the thread what the
// crash path needs: an alternate signal stack (or a stack guarantee) large
// enough for the handler, so that even a stack overflow is reported, a name for
// reports, and the fault signals unblocked whatever it inherited. The registry
// grows with the number of threads, so every one keeps its name and stack
// bounds. The time-out takes the stacks of all registered threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "runner/platform/fault/stack_trace.h"

namespace runner::platform {

// Longer names are cut.
inline constexpr std::size_t kThreadNameSize = 128;

// Large enough for the capture in a handler even in a sanitized build.
inline constexpr std::size_t kAltStackSize = 256 * 1024;

// Whether the time-out's report shows a thread. The runner's idle helpers
// (the crash reporter, the profile sampler) are left out.
enum class Traced { kYes, kNo };

// Names the calling thread while the object lives, and registers it if it was
// not already (the main thread). On a registered thread it only renames it.
class ThreadRegistration {
 public:
  explicit ThreadRegistration(std::string_view name, Traced traced = Traced::kYes);
  ~ThreadRegistration();
  ThreadRegistration(const ThreadRegistration&) = delete;
  ThreadRegistration& operator=(const ThreadRegistration&) = delete;

 private:
  void* slot_;  // set when this object registered the thread
};

// Starts one of the runner's own threads, which runs `body` under `name`, and
// returns once the thread is registered: where a new thread takes its name on
// its own, a moment after it is created (Windows), so that the runner's
// threads never take a number meant for a routine's ("thread K of NAME"); and
// everywhere, since registering allocates, and a routine may soon hold the
// allocator's lock for good.
std::thread StartRunnerThread(std::string name, Traced traced, std::function<void()> body);

// Set on the calling thread while StartRunnerThread starts an idle helper
// (Traced::kNo). Such a thread is registered without its stack bounds: it only
// waits, and looking them up allocates, where a thread's first allocation sets
// up an allocator arena of its own.
inline thread_local bool starting_idle_helper = false;

// Copies the calling thread's name, "unnamed" when it has none, into `out`
// (kThreadNameSize bytes, zero-terminated). Safe in a signal handler.
void CurrentThreadName(char* out);

// The stack bounds of the calling thread as it was registered: low is the
// lowest usable address. Zero when unknown. Safe in a signal handler.
void CurrentThreadStack(uintptr_t& low, uintptr_t& high);

// What the name of the next thread that the current routine starts is made
// from: threads started while a routine runs are called "thread K of NAME",
// K counting from 1 for each routine; an empty `routine` ends that.
void SetThreadOwnerName(std::string_view routine);

// The routine that the calling thread runs, for the threads it starts: they
// are named after it ("thread K of NAME", K counting from 1 for each call),
// whatever routine was published last, so that tests running side by side
// each name their own. Empty: the calling thread runs none, and the threads
// it starts take the owner name above. Where a starting thread names itself
// (Windows), only the owner name above counts.
void SetCallingThreadOwner(std::string_view routine);

// The name for a thread that is starting now, made from the calling thread's
// owner, else the owner name.
// Normal context; takes a short spin lock of its own.
void NameStartingThread(char* out);

// The routine named in a name that NameStartingThread made ("R" in "thread 3
// of R"; cut with the name); empty for any other name.
std::string_view ThreadOwnerInName(std::string_view thread_name);

// Appends the decimal form of `n` to the name in `out` at `at`, cut to
// kThreadNameSize with its terminating zero; returns the new end. Safe in a
// signal handler.
std::size_t AppendNameNumber(char* out, std::size_t at, uint64_t n);

// Holds and releases what NameStartingThread takes, around a fork.
void HoldThreadNames();
void ReleaseThreadNames();

// One thread's stack as the time-out took it, in fixed storage.
struct CapturedThread {
  char name[kThreadNameSize] = {};
  uintptr_t pcs[kMaxStackFrames] = {};
  int depth = 0;
  bool first_exact = false;  // pcs[0] is where the thread was interrupted
  bool truncated = false;
  bool captured = false;  // false when the thread did not answer in time
};

// The stacks of the traced threads into `out`, which has room for `room`
// (at least 1): the newest first, the caller last. Every thread is asked at
// once and all are waited for against one deadline, `wait_ns` from now, and
// so is the registry itself. Returns how many threads there are to trace,
// which is more than `room` when the oldest were left out. Allocates
// nothing; for one caller at a time.
std::size_t CaptureRegisteredThreads(CapturedThread* out, std::size_t room, int64_t wait_ns);

// Calls `note` in the child of each fork, once the registry holds only the
// child's one thread: the threads that the crash path relies on did not come
// along. Nothing happens on systems without fork.
void OnForkedChild(void (*note)());

}  // namespace runner::platform
