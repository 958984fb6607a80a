// The words of a crash report that must still come out when nothing else can:
// the one table of fault descriptions, and text built in fixed storage, with
// no allocation, so that a report cut short can be written from a handler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runner/platform/fault/fault_capture.h"

namespace runner::crash {

struct FaultWords {
  platform::FaultKind kind;
  const char* signal;  // the name a reader knows the fault by, on every system
  const char* words;
};

// Every kind of fault and how a report names it.
inline constexpr FaultWords kFaultWords[] = {
    {platform::FaultKind::kSegmentationViolation, "SIGSEGV", "segmentation violation"},
    {platform::FaultKind::kStackOverflow, "SIGSEGV", "stack overflow"},
    {platform::FaultKind::kBusError, "SIGBUS", "bus error"},
    {platform::FaultKind::kIllegalInstruction, "SIGILL", "illegal instruction"},
    {platform::FaultKind::kIntegerDivideByZero, "SIGFPE", "integer divide by zero"},
    {platform::FaultKind::kIntegerOverflow, "SIGFPE", "integer overflow"},
    {platform::FaultKind::kArithmetic, "SIGFPE", "arithmetic exception"},
    {platform::FaultKind::kAborted, "SIGABRT", "aborted"},
};

// Text in fixed storage; what does not fit is cut.
class RawText {
 public:
  RawText& Add(std::string_view text);
  RawText& AddHex(uintptr_t value);  // 0x1f
  RawText& AddDecimal(uint64_t value);
  RawText& AddPaddedHex(uintptr_t value);  // 0x followed by 16 digits
  std::string_view view() const { return {text_, size_}; }
  void Clear() { size_ = 0; }

 private:
  char text_[16384];
  std::size_t size_ = 0;
};

// What went wrong, the text after "panic: ": for a signal
// "runtime error: signal SIGSEGV: segmentation violation (fault address 0x0)",
// for an uncaught exception its description.
void AddFaultError(RawText& text, const platform::FaultRecord& record);

// The short form for a note: "signal SIGSEGV: segmentation violation".
void AddFaultName(RawText& text, const platform::FaultRecord& record);

// The crash report as far as it can be made without names: the panic line, a
// blank line, 'thread "NAME" (aborted):' and the counters of its frames.
void AddRawReport(RawText& text, const platform::FaultRecord& record);

}  // namespace runner::crash
