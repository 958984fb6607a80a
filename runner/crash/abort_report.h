// The text of a crash report and of the stack traces after a time-out. Pure
// functions from what was captured to text; capturing and writing are the
// platform layer's.
//
// A crash report reads:
//
//   panic: runtime error: signal SIGSEGV: segmentation violation (fault address 0x0)
//
//   thread "TestCrash" (aborted):
//   #0  0x000055d0c0a1b2c3 pkg::TestCrash(runner::TestHandle&)
//           /src/pkg/tests/crash_test.cc:12
//   #1  0x000055d0c0a1c000 std::sort<int*>(int*, int*) (inlined)
//           /usr/include/c++/12/bits/stl_algo.h:4853
//
// Frames are numbered from the innermost; an inlined call has a frame of its own
// with the address of the function it was inlined into.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runner/crash/fault_text.h"
#include "runner/platform/fault/stack_trace.h"
#include "runner/platform/fault/thread_registry.h"

namespace runner {

struct ThreadTrace {
  std::string name;
  std::string state;  // shown in parentheses after the name when not empty
  std::vector<platform::StackFrame> frames;
  bool truncated = false;  // the stack went on past the last frame
  bool available = true;   // false when the thread's stack could not be taken
};

// A report shows at most this many frames of a thread, inlined ones included.
inline constexpr int kMaxReportFrames = 64;

// The frames, two lines each: number, address and function; then the source
// position when there is one. A function without a name is shown as "??",
// followed by the file it was loaded from and the offset in it when known.
std::string FormatFrames(const std::vector<platform::StackFrame>& frames, bool truncated);

// 'thread "NAME" (STATE):' and the thread's frames.
std::string FormatThread(const ThreadTrace& thread);

// "panic: ERROR", a blank line, then the thread that aborted.
std::string AbortReport(std::string_view error, const ThreadTrace& thread);

// What the time-out writes before it may allocate, and what is left of its
// report when naming the frames cannot finish: text in fixed storage.
//
// "panic: test timed out after 10m0s\n"; the duration comes in its text form.
void AddTimeoutPanicLine(crash::RawText& text, std::string_view duration_text);

// A blank line, 'thread "NAME":' and the thread's counters without names, or
// "(stack not available)" when it did not answer.
void AddRawTimeoutThread(crash::RawText& text, const platform::CapturedThread& thread);

// The note after the traces of a time-out that had no room for every thread:
// a blank line, then "...N more threads left out".
void AddThreadsLeftOut(crash::RawText& text, std::size_t count);

// The tests running when a report was made, each with how long it has run
// (as the result lines show it), oldest first, then a count of the routines
// that had no record (each line after the first begins with a tab):
//
//   running tests:
//       TestA (1.02s)
//       TestA/child (0.30s)
//       ...and 2 more
//
// A line at a time, in fixed storage, so that a writer can pass each on
// before the storage is full.
void AddRunningTestsHead(crash::RawText& text);
void AddRunningTest(crash::RawText& text, std::string_view name, int64_t elapsed_ns);
void AddRunningTestsLeftOut(crash::RawText& text, std::size_t count);

}  // namespace runner
