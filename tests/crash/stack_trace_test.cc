// Capturing and naming this process's own stack: every call that the compiler
// inlined is a frame of its own, at the line of the call it made.
#include "runner/platform/fault/stack_trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace runner::platform {
namespace {

struct Captured {
  uintptr_t pcs[kMaxStackFrames];
  int depth = 0;
  int innermost_line = 0;
  int middle_line = 0;
  int outer_line = 0;
};
Captured captured;

// Each call stands on the line that records it, so the lines are known here.
// clang-format off
[[gnu::always_inline]] inline void Innermost() {
  captured.innermost_line = __LINE__; captured.depth = CaptureStack(captured.pcs, kMaxStackFrames);
}

[[gnu::always_inline]] inline void Middle() {
  captured.middle_line = __LINE__; Innermost();
}

[[gnu::noinline]] void Outer() {
  captured.outer_line = __LINE__; Middle();
}
// clang-format on

TEST(StackTrace, InlinedCallsAreFramesOfTheirOwn) {
  Outer();
  RawStack stack;
  stack.pcs.assign(captured.pcs, captured.pcs + captured.depth);
  std::vector<StackFrame> frames = SymbolizeStack(stack);
  ASSERT_GE(frames.size(), 4u);

  struct Want {
    const char* function;
    int line;
    bool inlined;
  };
  const Want want[] = {
      {"Innermost", captured.innermost_line, true},
      {"Middle", captured.middle_line, true},
      {"Outer", captured.outer_line, false},
  };
  for (std::size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(want[i].function);
    EXPECT_NE(frames[i].function.find(want[i].function), std::string::npos) << frames[i].function;
    EXPECT_TRUE(frames[i].file.ends_with("/stack_trace_test.cc")) << frames[i].file;
    EXPECT_EQ(frames[i].line, want[i].line);
    EXPECT_EQ(frames[i].inlined, want[i].inlined);
    EXPECT_EQ(frames[i].pc, frames[0].pc);
  }
  // The frame that called Outer is a frame of its own, at a counter of its own.
  EXPECT_NE(frames[3].pc, frames[0].pc);
  EXPECT_NE(frames[3].function.find("InlinedCallsAreFramesOfTheirOwn"), std::string::npos)
      << frames[3].function;
}

TEST(StackTrace, CounterOutsideEveryModuleHasNoName) {
  RawStack stack;
  stack.pcs = {0x10};
  stack.first_exact = true;
  std::vector<StackFrame> frames = SymbolizeStack(stack);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].pc, 0x10u);
  EXPECT_EQ(frames[0].function, "");
  EXPECT_EQ(frames[0].module, "");
}

}  // namespace
}  // namespace runner::platform
