// Fatal signals and uncaught exceptions on Linux. The handlers run on the
// faulting thread's alternate stack (see the thread registry), record the
// fault in a record of their own and pass it to the sink.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <exception>
#include <mutex>

#include "runner/platform/fault/fault_capture.h"
#include "runner/platform/fault/fault_records.h"
#include "runner/platform/fault/thread_slots_linux.h"
#include "runner/platform/process/raw_io.h"

namespace runner::platform {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// A fault this close below the bottom of a thread's stack is taken for an
// overflow; large frames can skip the guard page by a long way.
constexpr uintptr_t kOverflowReachBelow = 1 << 20;
constexpr uintptr_t kOverflowReachAbove = 64 * 1024;

FaultKind KindOf(int signo, int code, bool overflow) {
  switch (signo) {
    case SIGSEGV:
      return overflow ? FaultKind::kStackOverflow : FaultKind::kSegmentationViolation;
    case SIGBUS:
      return FaultKind::kBusError;
    case SIGILL:
      return FaultKind::kIllegalInstruction;
    case SIGFPE:
      if (code == FPE_INTDIV) return FaultKind::kIntegerDivideByZero;
      if (code == FPE_INTOVF) return FaultKind::kIntegerOverflow;
      return FaultKind::kArithmetic;
    case SIGABRT:
      return FaultKind::kAborted;
    default:
      return FaultKind::kOther;
  }
}

bool IsStackOverflow(int signo, uintptr_t address) {
  uintptr_t low = 0, high = 0;
  CurrentThreadStack(low, high);
  if (signo != SIGSEGV || low == 0) return false;
  const uintptr_t from = low > kOverflowReachBelow ? low - kOverflowReachBelow : 0;
  return address >= from && address < low + kOverflowReachAbove;
}

std::atomic<void (*)()> delivered_hook{nullptr};

void OnFatalSignal(int signo, siginfo_t* info, void* context) {
  // A fault of a stack capture (this very handler's, say, on a stack that
  // cannot be walked) ends that capture; the fault it was taking goes on.
  LeaveFaultedCapture(context);
  if (void (*hook)() = delivered_hook.load()) hook();
  FaultRecord& r = TakeFaultRecord();
  // A signal sent by another process carries no fault address.
  const bool has_address = info->si_code > 0 && signo != SIGABRT;
  const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
  r.kind = KindOf(signo, info->si_code, has_address && IsStackOverflow(signo, address));
  r.native_code = static_cast<uint32_t>(signo);
  r.has_address = has_address && (signo == SIGSEGV || signo == SIGBUS);
  r.address = address;
  r.depth = CaptureInterruptedStack(context, r.pcs, kMaxStackFrames, r.truncated);
  r.first_exact = true;
  DeliverFault(r);
}

}  // namespace

void SetFaultDeliveredHook(void (*hook)()) { delivered_hook.store(hook); }

void InstallFaultCapture(FaultSink sink) {
  static std::once_flag once;
  std::call_once(once, [sink] {
    PrepareStackCapture();
    SetFaultSink(sink);
    std::set_terminate(CaptureUncaughtException);
    // Installed after a sanitizer runtime's own handlers, so ours win.
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    // SA_NODEFER: a fault inside the handler or the reporter re-enters it and
    // reaches the sink, instead of the kernel killing the process unheard.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    // A thread in its fault handler never answers the end's question (see
    // other_threads.h), not even before the handler's first step.
    sigaddset(&action.sa_mask, registry_linux::QuestionSignal());
    for (int signo : kFatalSignals) sigaction(signo, &action, nullptr);
  });
}

void CompleteFaultStack(FaultRecord&) {}

}  // namespace runner::platform
