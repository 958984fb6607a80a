// Catching a routine that aborts, on the thread that aborts: a fatal signal or
// processor exception, abort(), or an uncaught C++ exception. The capture only
// records what happened into a preallocated record (the kind of fault, its
// address, the thread's name and raw stack) and hands it to the sink, which
// decides who reports; it never formats, allocates (except to describe an
// uncaught exception, where the context is normal) or takes a lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/platform/fault/stack_trace.h"
#include "runner/platform/fault/thread_registry.h"

namespace runner::platform {

// What went wrong, whatever the system called it; the words for each kind
// stand in one table of the crash report.
enum class FaultKind : uint8_t {
  kOther,  // a signal or exception without a kind of its own: see native_code
  kSegmentationViolation,
  kStackOverflow,
  kBusError,
  kIllegalInstruction,
  kIntegerDivideByZero,
  kIntegerOverflow,
  kArithmetic,
  kAborted,
  kUncaughtException,
  kFatalError,  // the reporting itself could not go on (see the crash reporter)
};

inline constexpr std::size_t kExceptionTextSize = 1024;
// Room for what a system keeps to finish the stack later (a Windows CONTEXT).
inline constexpr std::size_t kNativeContextSize = 1280;

struct FaultRecord {
  FaultKind kind = FaultKind::kOther;
  // The signal number or exception code, for kinds the table does not name.
  uint32_t native_code = 0;
  bool has_address = false;
  uintptr_t address = 0;
  uint64_t thread_id = 0;
  char thread_name[kThreadNameSize] = {};
  // For kUncaughtException: "uncaught exception of type T: what()", cut to fit.
  char exception_text[kExceptionTextSize] = {};
  uintptr_t pcs[kMaxStackFrames] = {};
  int depth = 0;
  bool first_exact = false;  // pcs[0] is the faulting counter, not a return address
  bool truncated = false;
  bool drop_exception_frames = false;  // the stack starts in the exception machinery
  // Kept by the capture for CompleteFaultStack, when the faulting thread's own
  // stack had no room to walk itself (an overflow).
  bool stack_pending = false;
  uintptr_t stack_low = 0;
  uintptr_t stack_high = 0;
  alignas(16) unsigned char native_context[kNativeContextSize] = {};
};

// Receives each fault on the thread that faulted, and does not return: the
// thread waits for the report, parks, or ends the process.
using FaultSink = void (*)(FaultRecord& record);

// Installs the handlers of fatal signals (or processor exceptions), abort and
// uncaught exceptions. Call once, early, on the main thread.
void InstallFaultCapture(FaultSink sink);

// Faults whose capture has begun since the process started (those that must
// wait for a record are not counted). Beside the faults its sink has received,
// it tells whether one is still on its way. Safe in a handler.
int FaultsBegun();

// Normal context, on another thread while the faulting one waits: takes the
// stack that the capture left pending. Does nothing when none is.
void CompleteFaultStack(FaultRecord& record);

}  // namespace runner::platform
