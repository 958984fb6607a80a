// Aborting routines on Windows: processor exceptions reach an unhandled-
// exception filter (a stack overflow a first-chance handler, before anything
// else runs on the little stack that is left), abort() the C runtime's SIGABRT
// handler, uncaught C++ exceptions the terminate handler. Each records the
// fault and hands it to the sink; no crash dialog and no debugger ever gets
// the process.
#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <exception>
#include <mutex>

#include "runner/platform/fault/fault_capture.h"
#include "runner/platform/fault/fault_records.h"
#include "runner/platform/fault/stack_trace_windows.h"
#include "runner/platform/process/raw_io.h"

namespace runner::platform {
namespace {

// The codes that the C++ runtime raises to unwind a throw. One that reaches the
// filter must go on: the runtime then calls std::terminate, with the throw site
// still on the stack.
constexpr DWORD kGccExceptionMask = 0x20ffffff;
constexpr DWORD kGccException = 0x20474343;

static_assert(sizeof(CONTEXT) <= kNativeContextSize);

std::atomic<bool> installed{false};

// Each exception as the report names it; the C runtime of Windows maps these
// to the same signals as Linux does.
FaultKind KindOf(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_GUARD_PAGE:
      return FaultKind::kSegmentationViolation;
    case EXCEPTION_STACK_OVERFLOW:
      return FaultKind::kStackOverflow;
    case EXCEPTION_DATATYPE_MISALIGNMENT:
      return FaultKind::kBusError;
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
      return FaultKind::kIllegalInstruction;
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      return FaultKind::kIntegerDivideByZero;
    case EXCEPTION_INT_OVERFLOW:
      return FaultKind::kIntegerOverflow;
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_UNDERFLOW:
      return FaultKind::kArithmetic;
    default:
      return FaultKind::kOther;
  }
}

// Uses next to no stack: after an overflow there is next to none left. The
// stack is walked later, by the reporter, from the saved context, while this
// thread waits.
[[noreturn]] void RecordException(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* e = info->ExceptionRecord;
  FaultRecord& r = TakeFaultRecord();
  r.kind = KindOf(e->ExceptionCode);
  r.native_code = e->ExceptionCode;
  if ((r.kind == FaultKind::kSegmentationViolation || r.kind == FaultKind::kStackOverflow) &&
      e->NumberParameters >= 2) {
    r.has_address = true;
    r.address = static_cast<uintptr_t>(e->ExceptionInformation[1]);
  } else if (r.kind == FaultKind::kStackOverflow) {
    r.has_address = true;
    r.address = static_cast<uintptr_t>(info->ContextRecord->Rsp);
  }
  CurrentThreadStack(r.stack_low, r.stack_high);
  std::memcpy(r.native_context, info->ContextRecord, sizeof(CONTEXT));
  r.stack_pending = true;
  r.first_exact = true;
  DeliverFault(r);
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* e = info->ExceptionRecord;
  if ((e->ExceptionCode & kGccExceptionMask) == kGccException &&
      (e->ExceptionFlags & EXCEPTION_NONCONTINUABLE) == 0) {
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  RecordException(info);
}

// A stack overflow is taken first in line, before the frames' handlers and the
// unhandled-exception filter run: on the little stack that is left those would
// overflow again, and the thread would end without a word.
LONG WINAPI OnFirstChanceException(EXCEPTION_POINTERS* info) {
  // A fault of a stack walk (of a stack that cannot be walked) ends that
  // walk, with the frames it took; it is no fault of the code under test.
  switch (info->ExceptionRecord->ExceptionCode) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_STACK_OVERFLOW:
      LeaveFaultedCapture(info->ContextRecord);
      break;
    default:
      break;
  }
  if (info->ExceptionRecord->ExceptionCode != EXCEPTION_STACK_OVERFLOW) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  RecordException(info);
}

void OnAbortSignal(int) {
  FaultRecord& r = TakeFaultRecord();
  r.depth = CaptureStack(r.pcs, kMaxStackFrames);
  r.truncated = r.depth == kMaxStackFrames;
  r.kind = FaultKind::kAborted;
  r.native_code = SIGABRT;
  DeliverFault(r);
}

}  // namespace

void SetFaultDeliveredHook(void (*)()) {}

void InstallFaultCapture(FaultSink sink) {
  static std::once_flag once;
  std::call_once(once, [sink] {
    SetFaultSink(sink);
    // No dialog for a fault, a missing file or a critical error: the report is
    // ours to write.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    std::set_terminate(CaptureUncaughtException);
    std::signal(SIGABRT, OnAbortSignal);
    SetUnhandledExceptionFilter(OnUnhandledException);
    AddVectoredExceptionHandler(1, OnFirstChanceException);
    installed.store(true);
  });
}

void CompleteFaultStack(FaultRecord& record) {
  if (!record.stack_pending) return;
  record.stack_pending = false;
  CONTEXT context;
  std::memcpy(&context, record.native_context, sizeof context);
  uintptr_t pcs[kMaxStackFrames + 1];
  const int n = WalkStack(context, record.stack_low, record.stack_high, pcs, kMaxStackFrames + 1);
  record.depth = n < kMaxStackFrames ? n : kMaxStackFrames;
  std::memcpy(record.pcs, pcs, sizeof(uintptr_t) * static_cast<std::size_t>(record.depth));
  record.truncated = n > kMaxStackFrames;
}

}  // namespace runner::platform

// abort() in this C runtime first writes its own message to the console; going
// straight to the SIGABRT handler keeps the report ours alone. Every reference
// to abort is routed here at link time.
extern "C" [[noreturn]] void __real_abort();
extern "C" [[noreturn]] void __wrap_abort() {
  if (runner::platform::installed.load()) std::raise(SIGABRT);
  __real_abort();
}
