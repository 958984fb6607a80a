// Stack traces of the runner's threads: capturing program counters, which must
// work inside a signal handler, and turning them into named frames, which may
// not (it reads debug information and allocates).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace runner::platform {

// Deeper stacks are cut; a runaway recursion shows its top, which is what
// tells where it went wrong.
inline constexpr int kMaxStackFrames = 64;
// What one capture can hold: a trace plus the frames of a signal handler and
// one more to tell whether the stack went on.
inline constexpr int kMaxCapturedFrames = kMaxStackFrames + 16;

// Program counters of one thread, innermost first.
struct RawStack {
  std::vector<uintptr_t> pcs;
  // The first counter is where the thread was interrupted, not a return
  // address; every other counter points just past a call.
  bool first_exact = false;
  bool truncated = false;  // the stack went on past kMaxStackFrames
};

// One frame of a symbolized stack. A call that the compiler inlined gets a frame
// of its own, marked inlined, that shares the program counter of the function it
// was inlined into.
struct StackFrame {
  uintptr_t pc = 0;
  std::string function;  // demangled; empty when unknown
  std::string file;      // empty when there is no debug information
  int line = 0;
  bool inlined = false;
  // The file the code was loaded from, by base name, and the counter's offset
  // in it: what is left to go by when the function has no name.
  std::string module;
  uintptr_t module_offset = 0;
};

// Readies the capture for use in signal handlers: the first capture loads the
// unwinder, which must not happen inside a handler. Call once at start-up.
void PrepareStackCapture();

// Writes up to `max` (at most kMaxCapturedFrames) return addresses of the
// calling thread into `pcs`, innermost first, starting with the caller's own;
// returns how many.
// Async-signal-safe once PrepareStackCapture has run.
int CaptureStack(uintptr_t* pcs, int max);

// From a POSIX signal handler: the interrupted thread's counters, the
// interrupted one first (`context` is the handler's third argument), without
// the handler's own frames. Sets `truncated` when the stack went on past `max`
// (at most kMaxStackFrames). Async-signal-safe once PrepareStackCapture has run.
int CaptureInterruptedStack(const void* context, uintptr_t* pcs, int max, bool& truncated);

// First thing in a fault handler: when the calling thread faulted inside one of
// the captures above (its stack could not be walked), leaves that capture,
// which returns the frames it took before the fault, and does not return here.
// Returns at once otherwise. `context` is the handler's: the third argument of
// a POSIX signal handler, the CONTEXT of a Windows exception. Async-signal-safe.
void LeaveFaultedCapture(const void* context);

// Names, source lines and inlined calls for each counter. Not async-signal-safe.
std::vector<StackFrame> SymbolizeStack(const RawStack& stack);

// Starts reading, on a thread of its own, what naming the frames of this
// program will need, so that a report that comes later (the time-out's) is
// not held up by it; a report that comes meanwhile waits for what is under
// way. Returns at once; later calls do nothing. Nothing happens where that
// reading is not worth a thread.
void PrepareSymbolsInBackground();

}  // namespace runner::platform
