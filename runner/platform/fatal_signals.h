// Aborting routines and the end of the process. Fatal signals and uncaught
// exceptions are caught on the thread that aborts, which records what happened
// and its raw stack and then waits; a reporter thread made at start-up does the
// work that is unsafe in a handler (symbolizing, formatting, writing) through a
// callback, and ends the process. Runner threads register themselves so that
// each has an alternate signal stack (a stack overflow can still be reported)
// and so that a time-out can capture the stack of every one of them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/platform/stack_trace.h"

namespace runner::platform {

// Large enough for the capture in a handler even in a sanitized build.
inline constexpr std::size_t kAltStackSize = 256 * 1024;

// An opaque identity of a thread, comparable with CurrentThreadId().
uint64_t CurrentThreadId();

struct AbortEvent {
  // What went wrong, the text that follows "panic: ", for example
  // "runtime error: signal SIGSEGV: segmentation violation (fault address 0x0)".
  std::string error;
  std::string thread_name;  // as registered; "unnamed" for a thread that did not
  uint64_t thread_id = 0;
  RawStack stack;
  bool uncaught_exception = false;  // the stack starts in the exception machinery
};

// Called once, on the reporter thread, for the first routine that aborts; the
// process ends with the status given at installation when it returns.
using AbortReporter = std::function<void(const AbortEvent&)>;

// Installs the handlers of fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT) and of uncaught exceptions, starts the reporter thread and registers
// the calling thread under `thread_name`. Call once, early, on the main thread.
void InstallFatalHandlers(std::string_view thread_name, AbortReporter reporter, int exit_status);

// The event's stack as frames, with the frames of the exception machinery (or
// of the handler) left out so that the trace starts where the routine failed.
std::vector<StackFrame> AbortFrames(const AbortEvent& event);

// Registers the calling thread for its lifetime: it gets an alternate signal
// stack and takes part in CaptureRegisteredThreads.
class ThreadRegistration {
 public:
  explicit ThreadRegistration(std::string_view name);
  ~ThreadRegistration();
  ThreadRegistration(const ThreadRegistration&) = delete;
  ThreadRegistration& operator=(const ThreadRegistration&) = delete;

 private:
  void* slot_;
};

struct ThreadSnapshot {
  std::string name;
  RawStack stack;
  bool captured = false;  // false when the thread did not answer in time
};

// The stacks of every registered thread, the caller's included (last), newest
// registration first otherwise. Waits at most `wait_ns` for each thread.
std::vector<ThreadSnapshot> CaptureRegisteredThreads(int64_t wait_ns);

// Only one reason to end the process gets to report: true for the first
// caller. An abort that comes later waits for the first one to end the process.
bool ClaimProcessEnd();

// Blocks the calling thread for good; the process is ending elsewhere.
[[noreturn]] void ParkThread();

// Writers that bypass the stdio locks, which a stopped thread may hold; they
// flush what stdio has buffered first when they can do so without waiting.
void WriteStandardOutput(std::string_view text);
void WriteStandardError(std::string_view text);

// Ends the process at once with `status`, without running exit handlers.
[[noreturn]] void EndProcess(int status);

}  // namespace runner::platform
