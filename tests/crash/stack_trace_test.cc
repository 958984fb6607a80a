// Capturing and naming this process's own stack: every call that the compiler
// inlined is a frame of its own, at the line of the call it made.
#include "runner/platform/fault/stack_trace.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#if defined(__linux__) && defined(__x86_64__)
// Calls `fn` from a frame whose unwind rule reads its caller through a frame
// pointer set to a bad address: a walk of the stack faults there.
extern "C" void RunnerTestCallThroughUnwalkableFrame(void (*fn)());
asm(R"(
    .text
    .p2align 4
    .globl RunnerTestCallThroughUnwalkableFrame
    .hidden RunnerTestCallThroughUnwalkableFrame
    .type RunnerTestCallThroughUnwalkableFrame, @function
RunnerTestCallThroughUnwalkableFrame:
    .cfi_startproc
    pushq %rbp
    .cfi_def_cfa_offset 16
    .cfi_offset %rbp, -16
    movq $0x10, %rbp
    .cfi_def_cfa %rbp, 16
    call *%rdi
    popq %rbp
    .cfi_def_cfa %rsp, 8
    ret
    .cfi_endproc
    .size RunnerTestCallThroughUnwalkableFrame, .-RunnerTestCallThroughUnwalkableFrame
)");
#endif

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

#if defined(__linux__) && defined(__x86_64__)

struct GuardedWalk {
  uintptr_t pcs[kMaxStackFrames] = {};
  int depth = -1;
  int faults = 0;
};
GuardedWalk guarded;

[[gnu::noinline]] void CaptureThroughTheBadFrame() {
  guarded.depth = CaptureStack(guarded.pcs, kMaxStackFrames);
}

// What a fault handler does first (fault_capture_linux.cc); a fault that is
// not the walk's ends the test.
void OnFaultDuringTheWalk(int, siginfo_t*, void* context) {
  ++guarded.faults;
  LeaveFaultedCapture(context);
  _exit(70);
}

TEST(StackTrace, FaultInsideTheWalkEndsItWithTheFramesTakenBefore) {
  struct sigaction action {};
  action.sa_sigaction = OnFaultDuringTheWalk;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  struct sigaction old_segv {
  }, old_bus{};
  sigaction(SIGSEGV, &action, &old_segv);
  sigaction(SIGBUS, &action, &old_bus);
  RunnerTestCallThroughUnwalkableFrame(CaptureThroughTheBadFrame);
  sigaction(SIGSEGV, &old_segv, nullptr);
  sigaction(SIGBUS, &old_bus, nullptr);

  // The walk faulted once, and returned what it had: the capturing function
  // and the frame that could not be left.
  EXPECT_EQ(guarded.faults, 1);
  ASSERT_EQ(guarded.depth, 2);
  RawStack stack;
  stack.pcs.assign(guarded.pcs, guarded.pcs + guarded.depth);
  std::vector<StackFrame> frames = SymbolizeStack(stack);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_NE(frames[0].function.find("CaptureThroughTheBadFrame"), std::string::npos)
      << frames[0].function;
  EXPECT_EQ(frames[1].function, "RunnerTestCallThroughUnwalkableFrame");

  // Later walks are whole again.
  uintptr_t pcs[kMaxStackFrames];
  EXPECT_GT(CaptureStack(pcs, kMaxStackFrames), 2);
}

#endif

}  // namespace
}  // namespace runner::platform
