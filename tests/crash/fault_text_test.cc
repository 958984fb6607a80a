// The words of a fault, and the report that can still be made without names,
// from records made by hand.
#include "runner/crash/fault_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace runner::crash {
namespace {

using platform::FaultKind;
using platform::FaultRecord;

// The record is value-initialised, so a test sets only the fields its case is about. It lives on
// the heap and the caller owns it.
std::unique_ptr<FaultRecord> Record(FaultKind kind, uint32_t code = 0) {
  auto r = std::make_unique<FaultRecord>();
  r->kind = kind;
  r->native_code = code;
  return r;
}

TEST(FaultText, ErrorOfEachKind) {
  struct Case {
    FaultKind kind;
    uint32_t code;
    // Kept apart from the address because zero is a real fault address: the null dereference below
    // must print 0x0, while cases with this false print no address at all.
    bool has_address;
    uintptr_t address;
    std::string want;
  };
  // The kind picks the words, not the code: code 11 gives both a segmentation violation and a
  // stack overflow.
  const Case cases[] = {
      {FaultKind::kSegmentationViolation, 11, true, 0,
       "runtime error: signal SIGSEGV: segmentation violation (fault address 0x0)"},
      {FaultKind::kStackOverflow, 11, true, 0x7ffe1000,
       "runtime error: signal SIGSEGV: stack overflow (fault address 0x7ffe1000)"},
      {FaultKind::kBusError, 7, true, 0x10,
       "runtime error: signal SIGBUS: bus error (fault address 0x10)"},
      {FaultKind::kIllegalInstruction, 4, false, 0,
       "runtime error: signal SIGILL: illegal instruction"},
      {FaultKind::kIntegerDivideByZero, 8, false, 0,
       "runtime error: signal SIGFPE: integer divide by zero"},
      {FaultKind::kIntegerOverflow, 8, false, 0, "runtime error: signal SIGFPE: integer overflow"},
      {FaultKind::kArithmetic, 8, false, 0, "runtime error: signal SIGFPE: arithmetic exception"},
      {FaultKind::kAborted, 6, false, 0, "runtime error: signal SIGABRT: aborted"},
      // Without a kind of its own: a signal by its number, an exception by its code.
      {FaultKind::kOther, 5, false, 0, "runtime error: signal 5"},
      {FaultKind::kOther, 0xc0000409, false, 0, "runtime error: exception 0xc0000409"},
  };
  for (const Case& c : cases) {
    auto r = Record(c.kind, c.code);
    r->has_address = c.has_address;
    r->address = c.address;
    // One buffer serves every case, and adding appends to it, so it must be cleared first or the
    // earlier cases' text would still be in front.
    static RawText text;
    text.Clear();
    AddFaultError(text, *r);
    EXPECT_EQ(text.view(), c.want);
  }
}

TEST(FaultText, RawReportOfAnUncaughtException) {
  auto r = Record(FaultKind::kUncaughtException);
  std::strcpy(r->exception_text, "uncaught exception of type int");
  std::strcpy(r->thread_name, "thread 2 of TestX");
  // Eleven frames, 0x1000 to 0x100a, take the index to two digits, where one space instead of two
  // follows it and the addresses stay aligned.
  for (int i = 0; i < 11; ++i) r->pcs[r->depth++] = 0x1000 + static_cast<uintptr_t>(i);
  r->truncated = true;
  static RawText text;
  text.Clear();
  AddRawReport(text, *r);
  std::string want =
      "panic: uncaught exception of type int\n"
      "\n"
      "thread \"thread 2 of TestX\" (aborted):\n";
  // Stops at 9 because the index doubles as the address's last hex digit; frame 10 ends in "a" and
  // is written out below, followed by the line that the truncated flag adds.
  for (int i = 0; i < 10; ++i) {
    want += "#" + std::to_string(i) + "  0x000000000000100" + std::to_string(i) + "\n";
  }
  want += "#10 0x000000000000100a\n...additional frames elided...\n";
  EXPECT_EQ(text.view(), want);
}

TEST(FaultText, TextThatDoesNotFitIsCut) {
  static RawText text;
  text.Clear();
  const std::string chunk(1000, 'x');
  // Offers 100 times 1000 characters, so a view shorter than 100,000 shows that some were dropped.
  for (int i = 0; i < 100; ++i) text.Add(chunk);
  EXPECT_LT(text.view().size(), 100'000u);
  // What was kept is only the text added, with no stray bytes or cut mark.
  EXPECT_EQ(text.view().find_first_not_of('x'), std::string::npos);
}

}  // namespace
}  // namespace runner::crash
