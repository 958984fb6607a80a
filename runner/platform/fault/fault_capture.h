// Catching a routine that aborts, on the thread that aborts: a fatal signal or
// processor exception, abort(), or an uncaught C++ exception. The capture only
// records what happened into a preallocated record (the kind of fault, its
// address, the thread's name and raw stack) and hands it to the sink, which
// decides who reports; it never formats, allocates (except to describe an
// uncaught exception, where the context is normal) or takes a lock.
#pragma once

#include <atomic>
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

// How far a record has come: taken by the faulting thread, its stack (and for
// an exception its type) captured while its description is read, handed to
// the sink (or taken over by another thread, TakeStalledFault).
enum class RecordPhase : uint8_t { kFree, kCapturing, kDescribing, kDelivered };

struct FaultRecord {
  std::atomic<RecordPhase> phase{RecordPhase::kFree};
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

// Called on the faulting thread as a fault's capture begins, before anything
// is captured: a handler's context, so it may only post a wake-up. Lets a
// healthy thread watch a capture that never ends.
void SetFaultBegunHook(void (*hook)());

// For tests that must hold a faulting thread where the system has delivered
// its fault but the capture has not begun: called first thing in the handler
// of a fatal signal, on the faulting thread. Nothing calls it on systems that
// report a fault on the faulting thread at once (Windows).
void SetFaultDeliveredHook(void (*hook)());

// Faults whose capture has begun since the process started (those that must
// wait for a record are not counted). Beside the faults its sink has received,
// it tells whether one is still on its way. Safe in a handler.
int FaultsBegun();

// Normal context, on a healthy thread: the oldest fault whose capture began
// but has not reached the sink, taken over from its thread, which parks should
// its capture ever end. Its description, if it was being read, is marked as
// one that could not be read; a stack not yet captured is left empty. For a
// capture that does not end (a description that blocks, a stack that cannot
// be walked): the caller reports it in its place. Null when there is none.
FaultRecord* TakeStalledFault();

// Normal context, on another thread while the faulting one waits: takes the
// stack that the capture left pending. Does nothing when none is.
void CompleteFaultStack(FaultRecord& record);

}  // namespace runner::platform
