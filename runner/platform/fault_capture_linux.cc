// Fatal signals and uncaught exceptions on Linux. The handlers run on the
// faulting thread's alternate stack (see the thread registry), record the
// fault in a record of their own and pass it to the sink.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>

#include "runner/platform/fault_capture.h"
#include "runner/platform/raw_io.h"
#include "runner/platform/symbol_names.h"

namespace runner::platform {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// Faults that can be in flight at once: one reports, the others wait for it,
// and the reporter may fault as well. Beyond this, a thread only waits.
constexpr int kRecords = 8;
// A fault this close below the bottom of a thread's stack is taken for an
// overflow; large frames can skip the guard page by a long way.
constexpr uintptr_t kOverflowReachBelow = 1 << 20;
constexpr uintptr_t kOverflowReachAbove = 64 * 1024;

FaultRecord records[kRecords];
std::atomic<int> records_taken{0};
std::atomic<FaultSink> the_sink{nullptr};

FaultRecord* TakeRecord() {
  const int i = records_taken.fetch_add(1);
  if (i >= kRecords) ParkForever();
  FaultRecord* r = &records[i];
  r->thread_id = CurrentThreadId();
  CurrentThreadName(r->thread_name);
  return r;
}

[[noreturn]] void Deliver(FaultRecord& record) {
  FaultSink sink = the_sink.load();
  if (sink != nullptr) sink(record);
  EndProcessNow(2);
}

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

void OnFatalSignal(int signo, siginfo_t* info, void* context) {
  FaultRecord& r = *TakeRecord();
  // A signal sent by another process carries no fault address.
  const bool has_address = info->si_code > 0 && signo != SIGABRT;
  const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
  r.kind = KindOf(signo, info->si_code, has_address && IsStackOverflow(signo, address));
  r.native_code = static_cast<uint32_t>(signo);
  r.has_address = has_address && (signo == SIGSEGV || signo == SIGBUS);
  r.address = address;
  r.depth = CaptureInterruptedStack(context, r.pcs, kMaxStackFrames, r.truncated);
  r.first_exact = true;
  Deliver(r);
}

void CopyText(char* out, std::size_t size, const std::string& text) {
  const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

[[noreturn]] void OnTerminate() {
  // Nothing has unwound yet: the throw site is still on this stack.
  FaultRecord& r = *TakeRecord();
  r.depth = CaptureStack(r.pcs, kMaxStackFrames);
  r.truncated = r.depth == kMaxStackFrames;
  r.kind = FaultKind::kUncaughtException;
  r.native_code = SIGABRT;
  r.drop_exception_frames = true;
  CopyText(r.exception_text, sizeof r.exception_text, DescribeCurrentException());
  Deliver(r);
}

}  // namespace

void InstallFaultCapture(FaultSink sink) {
  static std::once_flag once;
  std::call_once(once, [sink] {
    PrepareStackCapture();
    the_sink.store(sink);
    std::set_terminate(OnTerminate);
    // Installed after a sanitizer runtime's own handlers, so ours win.
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    // SA_NODEFER: a fault inside the handler or the reporter re-enters it and
    // reaches the sink, instead of the kernel killing the process unheard.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int signo : kFatalSignals) sigaction(signo, &action, nullptr);
  });
}

void CompleteFaultStack(FaultRecord&) {}

}  // namespace runner::platform
