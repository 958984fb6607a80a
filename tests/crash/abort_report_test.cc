// The text of crash reports and time-out traces, from frames made by hand.
#include "runner/crash/abort_report.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace runner {
namespace {

using platform::StackFrame;

StackFrame Frame(uintptr_t pc, std::string function, std::string file = "", int line = 0,
                 bool inlined = false) {
  StackFrame f;
  f.pc = pc;
  f.function = std::move(function);
  f.file = std::move(file);
  f.line = line;
  f.inlined = inlined;
  return f;
}

StackFrame Unnamed(uintptr_t pc, std::string module, uintptr_t offset) {
  StackFrame f;
  f.pc = pc;
  f.module = std::move(module);
  f.module_offset = offset;
  return f;
}

struct FramesCase {
  const char* what;
  std::vector<StackFrame> frames;
  // True when the stack went on past the frames given. The elision line must then appear even
  // though the list is short.
  bool truncated;
  std::string want;
};

TEST(AbortReport, FormatFrames) {
  // The "counter" in the inlined case is the program counter: both entries print 0x1000, yet each
  // takes its own number, #0 and #1.
  const FramesCase cases[] = {
      {"none", {}, false, ""},
      {"named with its source position",
       {Frame(0x55d0c0a1b2c3, "ch11::TestCrash(runner::TestHandle&)", "/src/ch11/crash.cc", 12)},
       false,
       "#0  0x000055d0c0a1b2c3 ch11::TestCrash(runner::TestHandle&)\n"
       "        /src/ch11/crash.cc:12\n"},
      {"an inlined call shares the counter of the frame that holds it",
       {Frame(0x1000, "std::sort<int*>(int*, int*)", "/usr/include/c++/12/bits/stl_algo.h", 4853,
              true),
        Frame(0x1000, "Sorter()", "/src/s.cc", 7)},
       false,
       "#0  0x0000000000001000 std::sort<int*>(int*, int*) (inlined)\n"
       "        /usr/include/c++/12/bits/stl_algo.h:4853\n"
       "#1  0x0000000000001000 Sorter()\n"
       "        /src/s.cc:7\n"},
      {"a file without a line shows the file alone",
       {Frame(0x2000, "f", "/src/f.cc", 0)},
       false,
       "#0  0x0000000000002000 f\n"
       "        /src/f.cc\n"},
      {"no name and no module", {Frame(0x2000, "")}, false, "#0  0x0000000000002000 ??\n"},
      {"no name but the module and the offset in it",
       {Unnamed(0x7f0000d44a3, "libstdc++.so.6.0.30", 0xd44a3)},
       false,
       "#0  0x000007f0000d44a3 ?? (libstdc++.so.6.0.30+0xd44a3)\n"},
      {"a stack that went on says so",
       {Frame(0x3000, "g")},
       true,
       "#0  0x0000000000003000 g\n"
       "...additional frames elided...\n"},
  };
  for (const FramesCase& c : cases) {
    // EXPECT rather than ASSERT, so one mismatch does not hide the cases after it.
    EXPECT_EQ(FormatFrames(c.frames, c.truncated), c.want) << c.what;
  }
}

TEST(AbortReport, FormatFramesCutsAtTheLimitAndAlignsNumbers) {
  // Five frames too many, with truncated false below: the elision line can come only from the cut
  // at the limit.
  std::vector<StackFrame> frames(kMaxReportFrames + 5, Frame(0x10, "r"));
  std::string text = FormatFrames(frames, false);
  // The number is padded to keep addresses in one column: two spaces after #9, one after #10.
  EXPECT_NE(text.find("#9  0x0000000000000010 r\n#10 0x0000000000000010 r\n"), std::string::npos);
  // Numbering starts at 0, so #63 is the last of 64 frames and the elision line follows it
  // directly.
  EXPECT_NE(text.find("#63 0x0000000000000010 r\n...additional frames elided...\n"),
            std::string::npos);
  EXPECT_EQ(text.find("#64"), std::string::npos);
  // Exactly at the limit nothing is dropped, so nothing may be called elided. This guards against
  // an off-by-one in the cut.
  EXPECT_EQ(FormatFrames(std::vector<StackFrame>(kMaxReportFrames, Frame(0x10, "r")), false)
                .find("elided"),
            std::string::npos);
}

TEST(AbortReport, Threads) {
  ThreadTrace aborted{"TestCrash", "aborted", {Frame(0x10, "f", "/a.cc", 3)}};
  ThreadTrace plain{"main", "", {Frame(0x20, "main")}};
  // An unavailable stack is marked by its own flag, not by the empty frame list, and prints a line
  // in place of the frames.
  ThreadTrace lost{"timer", "", {}, false, /*available=*/false};

  EXPECT_EQ(FormatThread(aborted),
            "thread \"TestCrash\" (aborted):\n"
            "#0  0x0000000000000010 f\n"
            "        /a.cc:3\n");
  // An empty state drops the parentheses from the heading as well.
  EXPECT_EQ(FormatThread(lost), "thread \"timer\":\n(stack not available)\n");

  EXPECT_EQ(AbortReport("runtime error: signal SIGSEGV: segmentation violation", aborted),
            "panic: runtime error: signal SIGSEGV: segmentation violation\n"
            "\n"
            "thread \"TestCrash\" (aborted):\n"
            "#0  0x0000000000000010 f\n"
            "        /a.cc:3\n");
}

// What the time-out writes without allocating: the same layout as a report
// with names, less the names.
TEST(AbortReport, RawTimeoutText) {
  crash::RawText text;
  AddTimeoutPanicLine(text, "1m30s");
  platform::CapturedThread main;
  std::strcpy(main.name, "main");
  // Only the first depth entries of pcs are printed, so depth must match the number filled in
  // here.
  main.pcs[0] = 0x20;
  main.pcs[1] = 0x30;
  main.depth = 2;
  main.captured = true;
  // captured is left at its default, which must mean that no stack was taken.
  platform::CapturedThread lost;
  std::strcpy(lost.name, "timer");
  // Each call appends to the same text, so call order is output order. A blank line comes before
  // every thread and every left-out line, and none ends the text.
  AddRawTimeoutThread(text, main);
  AddRawTimeoutThread(text, lost);
  AddThreadsLeftOut(text, 47);
  // One thread takes the singular, "thread" instead of "threads".
  AddThreadsLeftOut(text, 1);
  EXPECT_EQ(text.view(),
            "panic: test timed out after 1m30s\n"
            "\n"
            "thread \"main\":\n"
            "#0  0x0000000000000020\n"
            "#1  0x0000000000000030\n"
            "\n"
            "thread \"timer\":\n"
            "(stack not available)\n"
            "\n"
            "...47 more threads left out\n"
            "\n"
            "...1 more thread left out\n");
}

// The list of running tests, in fixed storage: durations as a result line
// shows them, rounded to the hundredth.
TEST(AbortReport, RunningTests) {
  crash::RawText text;
  AddRunningTestsHead(text);
  // Durations are in nanoseconds. This one is 1.024999999 s, just below the halfway point 1.025,
  // so it rounds down to 1.02.
  AddRunningTest(text, "TestA", 1'024'999'999);
  AddRunningTest(text, "TestA/child", 4'999'999);
  AddRunningTest(text, "TestB", 0);
  // 61.995 s lies exactly halfway and rounds up, carrying into the whole seconds: 62.00. Past a
  // minute the figure stays in seconds.
  AddRunningTest(text, "TestC", 61'995'000'000);
  AddRunningTestsLeftOut(text, 3);
  EXPECT_EQ(text.view(),
            "running tests:\n"
            "\tTestA (1.02s)\n"
            "\tTestA/child (0.00s)\n"
            "\tTestB (0.00s)\n"
            "\tTestC (62.00s)\n"
            "\t...and 3 more\n");
}

}  // namespace
}  // namespace runner
