// Aborting routines on Windows: processor exceptions reach an unhandled-
// exception filter, abort() the C runtime's SIGABRT handler, uncaught C++
// exceptions the terminate handler. Each runs on the thread that aborts, which
// claims the end of the process, records what happened and its raw stack, wakes
// the reporter thread made at start-up and waits. The reporter symbolizes,
// formats and writes through the callback, then ends the process; no crash
// dialog and no debugger ever gets the process.
#include <windows.h>


#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "runner/platform/fatal_signals.h"
#include "runner/platform/symbol_names.h"
#include "runner/platform/stack_trace_windows.h"

namespace runner::platform {
namespace {

constexpr int kMaxThreads = 64;
constexpr std::size_t kNameSize = 128;
// How long an aborting thread waits for the reporter to end the process before
// it writes its raw stack itself: the reporter may need a lock that the
// aborting thread holds (the heap's, say).
constexpr DWORD kReporterPatienceMs = 20'000;
// Stack kept back on each registered thread for the filter of a stack overflow.
constexpr ULONG kOverflowReserve = 64 * 1024;
// How long writing out what stdio holds may take before a report goes without
// it: a thread stopped while holding a stream's lock would hold it forever.
constexpr DWORD kFlushPatienceMs = 200;
// The codes that the C++ runtime raises to unwind a throw. One that reaches the
// filter must go on: the runtime then calls std::terminate, with the throw site
// still on the stack.
constexpr DWORD kGccExceptionMask = 0x20ffffff;
constexpr DWORD kGccException = 0x20474343;
// What the record holds for the two aborts that are not exceptions.
constexpr DWORD kAbortCode = 0xffffff01;
constexpr DWORD kTerminateCode = 0xffffff02;

struct RawCapture {
  uintptr_t pcs[kMaxStackFrames];
  int depth = 0;
  bool first_exact = false;
  bool truncated = false;
};

struct ThreadSlot {
  bool in_use = false;
  uint64_t sequence = 0;
  char name[kNameSize] = {};
  DWORD tid = 0;
  HANDLE handle = nullptr;  // may suspend the thread and read its context
  uintptr_t stack_low = 0;
  uintptr_t stack_high = 0;
  uint64_t cpu_seen = 0;     // processor time at the last profile sample, 100 ns
  uint64_t cpu_pending = 0;  // processor time not yet sampled
};

struct AbortRecord {
  // A processor exception's context, from which the reporter walks the stack
  // of the thread that waits: the handler itself must use next to no stack,
  // since for an overflow there is next to none left.
  CONTEXT context;
  bool has_context = false;
  uintptr_t stack_low = 0;
  uintptr_t stack_high = 0;
  DWORD code = 0;  // the exception code, kAbortCode or kTerminateCode
  uintptr_t address = 0;
  bool has_address = false;
  bool stack_overflow = false;
  const ThreadSlot* slot = nullptr;
  DWORD tid = 0;
  RawCapture capture;
  std::string* exception_error = nullptr;  // set for an uncaught exception
};

std::mutex registry_mutex;
ThreadSlot slots[kMaxThreads];
uint64_t next_sequence = 0;
// Plain Windows TLS: the C++ thread_local of this toolchain may allocate on a
// thread's first use, which an exception filter must not.
DWORD slot_tls = TLS_OUT_OF_INDEXES;

AbortRecord abort_record;
HANDLE report_request = nullptr;
std::atomic<DWORD> end_owner{0};
std::atomic<DWORD> reporter_tid{0};
AbortReporter* the_reporter = nullptr;
int the_exit_status = 2;
std::atomic<bool> installed{false};

void EnsureSlotTls() {
  static std::once_flag once;
  std::call_once(once, [] { slot_tls = TlsAlloc(); });
}

ThreadSlot* CurrentSlot() {
  return slot_tls == TLS_OUT_OF_INDEXES ? nullptr : static_cast<ThreadSlot*>(TlsGetValue(slot_tls));
}

// --- safe in a filter: no allocation, no locks of the C runtime ---

void WriteRaw(HANDLE handle, const char* data, std::size_t size) {
  while (size > 0) {
    DWORD written = 0;
    const DWORD chunk = size > 65536 ? 65536 : static_cast<DWORD>(size);
    if (!WriteFile(handle, data, chunk, &written, nullptr) || written == 0) return;
    data += written;
    size -= written;
  }
}

void WriteRawText(const char* text) {
  WriteRaw(GetStdHandle(STD_ERROR_HANDLE), text, std::strlen(text));
}

void WriteRawHex(uintptr_t value) {
  char buf[32];
  int i = sizeof buf;
  do {
    buf[--i] = "0123456789abcdef"[value % 16];
    value /= 16;
  } while (value != 0);
  buf[--i] = 'x';
  buf[--i] = '0';
  WriteRaw(GetStdHandle(STD_ERROR_HANDLE), buf + i, sizeof buf - i);
}

[[noreturn]] void Terminate(int status) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  for (;;) Sleep(INFINITE);
}

[[noreturn]] void ParkForever() {
  for (;;) Sleep(INFINITE);
}

// The signal that the report names for an exception (see DescribeException),
// by its number on Linux; 0 for one without a name there.
int SignalNumber(DWORD code) {
  switch (code) {
    case kAbortCode:
      return 6;
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_GUARD_PAGE:
    case EXCEPTION_STACK_OVERFLOW:
      return 11;
    case EXCEPTION_DATATYPE_MISALIGNMENT:
      return 7;
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
      return 4;
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_UNDERFLOW:
      return 8;
    default:
      return 0;
  }
}

// The last resort when reporting itself fails: what is known, with WriteFile.
[[noreturn]] void FallBackAndExit(const char* reason, DWORD code, const RawCapture& stack) {
  WriteRawText("\npanic: ");
  WriteRawText(reason);
  if (const int signo = SignalNumber(code); signo != 0) {
    WriteRawText(" (signal ");
    char digits[4] = {0};
    digits[0] = static_cast<char>('0' + signo / 10);
    digits[1] = static_cast<char>('0' + signo % 10);
    WriteRawText(signo >= 10 ? digits : digits + 1);
    WriteRawText(")");
  } else if (code != 0 && code != kTerminateCode) {
    WriteRawText(" (exception ");
    WriteRawHex(code);
    WriteRawText(")");
  }
  WriteRawText("\nraw stack:\n");
  for (int i = 0; i < stack.depth && i < kMaxStackFrames; ++i) {
    WriteRawText("  ");
    WriteRawHex(stack.pcs[i]);
    WriteRawText("\n");
  }
  Terminate(the_exit_status);
}

// Returns only to the first thread that aborts. A thread that aborts again
// while it reports (the reporter, or the timer ending the process) falls back
// to raw output of its own stack (from `context`, when it faulted); any other
// waits for the first report to end the process.
void ClaimForAbort(DWORD code, const CONTEXT* context = nullptr) {
  const DWORD me = GetCurrentThreadId();
  DWORD expected = 0;
  if (end_owner.compare_exchange_strong(expected, me)) return;
  if (expected == me || me == reporter_tid.load()) {
    // Should taking the stack fault too, the next entry writes what it can
    // without it instead of recursing.
    static std::atomic<bool> capturing{false};
    static RawCapture own;
    if (!capturing.exchange(true)) {
      if (context != nullptr) {
        static CONTEXT walk;
        walk = *context;
        uintptr_t low = 0, high = 0;
        CurrentStackLimits(low, high);
        own.depth = WalkStack(walk, low, high, own.pcs, kMaxStackFrames);
      } else {
        own.depth = CaptureStack(own.pcs, kMaxStackFrames);
      }
    }
    FallBackAndExit("fatal error while reporting", code, own);
  }
  ParkForever();
}

[[noreturn]] void WaitForReporter() {
  Sleep(kReporterPatienceMs);
  // Static: after a stack overflow this thread has next to no stack left.
  const AbortRecord& r = abort_record;
  static RawCapture stack;
  stack = r.capture;
  if (r.has_context) {
    static CONTEXT context;
    context = r.context;
    stack.depth = WalkStack(context, r.stack_low, r.stack_high, stack.pcs, kMaxStackFrames);
  }
  FallBackAndExit("the abort could not be reported in time", r.code, stack);
}

void ThreadStackLimits(const ThreadSlot* slot, uintptr_t& low, uintptr_t& high) {
  if (slot != nullptr && slot->stack_high != 0) {
    low = slot->stack_low;
    high = slot->stack_high;
  } else {
    CurrentStackLimits(low, high);
  }
}

// The interrupted thread's stack from its context (which it consumes): the
// faulting counter first.
void CaptureFromContext(CONTEXT& context, uintptr_t low, uintptr_t high, RawCapture& out) {
  uintptr_t raw[kMaxStackFrames + 1];
  const int n = WalkStack(context, low, high, raw, kMaxStackFrames + 1);
  out.depth = std::min(n, kMaxStackFrames);
  std::memcpy(out.pcs, raw, sizeof(uintptr_t) * static_cast<std::size_t>(out.depth));
  out.first_exact = true;
  out.truncated = n > kMaxStackFrames;
}

[[noreturn]] void ReportException(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* e = info->ExceptionRecord;
  ClaimForAbort(e->ExceptionCode, info->ContextRecord);
  AbortRecord& r = abort_record;
  r.code = e->ExceptionCode;
  r.slot = CurrentSlot();
  r.tid = GetCurrentThreadId();
  r.stack_overflow = e->ExceptionCode == EXCEPTION_STACK_OVERFLOW;
  if ((e->ExceptionCode == EXCEPTION_ACCESS_VIOLATION ||
       e->ExceptionCode == EXCEPTION_IN_PAGE_ERROR || r.stack_overflow) &&
      e->NumberParameters >= 2) {
    r.has_address = true;
    r.address = static_cast<uintptr_t>(e->ExceptionInformation[1]);
  } else if (r.stack_overflow) {
    r.has_address = true;
    r.address = static_cast<uintptr_t>(info->ContextRecord->Rsp);
  }
  ThreadStackLimits(r.slot, r.stack_low, r.stack_high);
  r.context = *info->ContextRecord;
  r.has_context = true;
  SetEvent(report_request);
  WaitForReporter();
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* e = info->ExceptionRecord;
  if ((e->ExceptionCode & kGccExceptionMask) == kGccException &&
      (e->ExceptionFlags & EXCEPTION_NONCONTINUABLE) == 0) {
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  ReportException(info);
}

// A stack overflow is taken first in line, before the frames' handlers and the
// unhandled-exception filter run: on the little stack that is left those would
// overflow again, and the thread would end without a word.
LONG WINAPI OnFirstChanceException(EXCEPTION_POINTERS* info) {
  if (info->ExceptionRecord->ExceptionCode != EXCEPTION_STACK_OVERFLOW) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  ReportException(info);
}

void OnAbortSignal(int) {
  RawCapture capture;
  capture.depth = CaptureStack(capture.pcs, kMaxStackFrames);
  capture.truncated = capture.depth == kMaxStackFrames;
  ClaimForAbort(kAbortCode);
  AbortRecord& r = abort_record;
  r.code = kAbortCode;
  r.slot = CurrentSlot();
  r.tid = GetCurrentThreadId();
  r.capture = capture;
  SetEvent(report_request);
  WaitForReporter();
}

// --- normal context ---

[[noreturn]] void OnTerminate() {
  // Nothing has unwound yet: the throw site is still on this stack.
  RawCapture capture;
  capture.depth = CaptureStack(capture.pcs, kMaxStackFrames);
  capture.truncated = capture.depth == kMaxStackFrames;
  ClaimForAbort(kTerminateCode);
  AbortRecord& r = abort_record;
  r.code = kTerminateCode;
  r.exception_error = new std::string(DescribeCurrentException());
  r.slot = CurrentSlot();
  r.tid = GetCurrentThreadId();
  r.capture = capture;
  SetEvent(report_request);
  WaitForReporter();
}

std::string Hex(uintptr_t value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(value));
  return buf;
}

// The words of the Linux build for the same faults, so that a report reads the
// same on both; the C runtime of Windows maps these exceptions to the same
// signals.
std::string DescribeException(const AbortRecord& r) {
  const std::string fault = r.has_address ? " (fault address " + Hex(r.address) + ")" : "";
  const std::string text = "runtime error: signal ";
  switch (r.code) {
    case kAbortCode:
      return text + "SIGABRT: aborted";
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_GUARD_PAGE:
      return text + "SIGSEGV: segmentation violation" + fault;
    case EXCEPTION_STACK_OVERFLOW:
      return text + "SIGSEGV: stack overflow" + fault;
    case EXCEPTION_DATATYPE_MISALIGNMENT:
      return text + "SIGBUS: bus error" + fault;
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
      return text + "SIGILL: illegal instruction";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      return text + "SIGFPE: integer divide by zero";
    case EXCEPTION_INT_OVERFLOW:
      return text + "SIGFPE: integer overflow";
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_UNDERFLOW:
      return text + "SIGFPE: arithmetic exception";
    default:
      return "runtime error: exception " + Hex(r.code);
  }
}

RawStack ToRawStack(const RawCapture& c) {
  RawStack stack;
  stack.pcs.assign(c.pcs, c.pcs + c.depth);
  stack.first_exact = c.first_exact;
  stack.truncated = c.truncated;
  return stack;
}

ThreadSlot* RegisterCurrentThread(std::string_view name) {
  EnsureSlotTls();
  if (CurrentSlot() != nullptr) return nullptr;  // registered already
  HANDLE handle = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &handle,
                       THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION,
                       FALSE, 0)) {
    handle = nullptr;
  }
  std::lock_guard lock(registry_mutex);
  ThreadSlot* slot = nullptr;
  for (ThreadSlot& s : slots) {
    if (!s.in_use) {
      slot = &s;
      break;
    }
  }
  if (slot == nullptr) {  // runs unregistered
    if (handle != nullptr) CloseHandle(handle);
    return nullptr;
  }
  slot->in_use = true;
  slot->sequence = next_sequence++;
  std::size_t length = std::min(name.size(), kNameSize - 1);
  std::memcpy(slot->name, name.data(), length);
  slot->name[length] = '\0';
  slot->tid = GetCurrentThreadId();
  slot->handle = handle;
  slot->cpu_seen = 0;
  slot->cpu_pending = 0;
  CurrentStackLimits(slot->stack_low, slot->stack_high);
  // Room for the filter to run when this thread overflows its stack.
  ULONG reserve = kOverflowReserve;
  SetThreadStackGuarantee(&reserve);
  TlsSetValue(slot_tls, slot);
  return slot;
}

void UnregisterCurrentThread(ThreadSlot* slot) {
  if (slot == nullptr) return;
  std::lock_guard lock(registry_mutex);
  TlsSetValue(slot_tls, nullptr);
  if (slot->handle != nullptr) CloseHandle(slot->handle);
  slot->handle = nullptr;
  slot->in_use = false;
}

void StartReporter() {
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread([ready] {
    reporter_tid.store(GetCurrentThreadId());
    SetEvent(ready);  // `ready` is not touched after this
    WaitForSingleObject(report_request, INFINITE);
    AbortRecord& r = abort_record;
    AbortEvent event;
    if (r.exception_error != nullptr) {
      event.error = *r.exception_error;
      event.uncaught_exception = true;
    } else {
      event.error = DescribeException(r);
    }
    event.thread_name = r.slot != nullptr ? r.slot->name : "unnamed";
    event.thread_id = static_cast<uint64_t>(r.tid);
    RawCapture capture = r.capture;
    if (r.has_context) {
      CONTEXT context = r.context;
      CaptureFromContext(context, r.stack_low, r.stack_high, capture);
    }
    event.stack = ToRawStack(capture);
    if (the_reporter != nullptr) (*the_reporter)(event);
    EndProcess(the_exit_status);
  }).detach();
  WaitForSingleObject(ready, INFINITE);
  CloseHandle(ready);
}

// Writes out what stdio holds, unless that means waiting on a stream's lock
// for long: the C runtime has no try-lock, so a helper thread does the flush.
void FlushStandardStreams() {
  HANDLE flusher = CreateThread(
      nullptr, 0,
      [](void*) -> DWORD {
        std::fflush(stdout);
        std::fflush(stderr);
        return 0;
      },
      nullptr, 0, nullptr);
  if (flusher == nullptr) return;
  WaitForSingleObject(flusher, kFlushPatienceMs);
  CloseHandle(flusher);
}

}  // namespace

uint64_t CurrentThreadId() { return static_cast<uint64_t>(GetCurrentThreadId()); }

void InstallFatalHandlers(std::string_view thread_name, AbortReporter reporter, int exit_status) {
  static std::once_flag once;
  std::call_once(once, [&] {
    the_reporter = new AbortReporter(std::move(reporter));
    the_exit_status = exit_status;
    report_request = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // No dialog for a fault, a missing file or a critical error: the report is
    // ours to write.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    // The main thread stays registered until the process ends.
    new ThreadRegistration(thread_name);
    StartReporter();
    std::set_terminate(OnTerminate);
    std::signal(SIGABRT, OnAbortSignal);
    SetUnhandledExceptionFilter(OnUnhandledException);
    AddVectoredExceptionHandler(1, OnFirstChanceException);
    installed.store(true);
  });
}

ThreadRegistration::ThreadRegistration(std::string_view name)
    : slot_(RegisterCurrentThread(name)) {}

ThreadRegistration::~ThreadRegistration() {
  UnregisterCurrentThread(static_cast<ThreadSlot*>(slot_));
}

std::vector<ThreadSnapshot> CaptureRegisteredThreads(int64_t wait_ns) {
  // Suspending a thread and reading its context do not depend on its help, so
  // no thread can fail to answer; the wait only bounds a suspension that does
  // not take.
  (void)wait_ns;
  std::lock_guard lock(registry_mutex);
  std::vector<ThreadSlot*> order;
  for (ThreadSlot& s : slots) {
    if (s.in_use) order.push_back(&s);
  }
  const DWORD me = GetCurrentThreadId();
  // Newest first (the running test), the calling thread last.
  std::sort(order.begin(), order.end(), [me](const ThreadSlot* a, const ThreadSlot* b) {
    if ((a->tid == me) != (b->tid == me)) return b->tid == me;
    return a->sequence > b->sequence;
  });

  std::vector<ThreadSnapshot> result;
  result.reserve(order.size());
  for (ThreadSlot* slot : order) {
    ThreadSnapshot snapshot;
    snapshot.name = slot->name;
    RawCapture capture;
    if (slot->tid == me) {
      capture.depth = CaptureStack(capture.pcs, kMaxStackFrames);
      capture.truncated = capture.depth == kMaxStackFrames;
      snapshot.captured = true;
    } else if (slot->handle != nullptr && SuspendThread(slot->handle) != static_cast<DWORD>(-1)) {
      // While the thread is stopped it may hold any lock, the heap's included:
      // nothing here allocates until it runs again.
      CONTEXT context;
      std::memset(&context, 0, sizeof context);
      context.ContextFlags = CONTEXT_FULL;
      if (GetThreadContext(slot->handle, &context)) {
        CaptureFromContext(context, slot->stack_low, slot->stack_high, capture);
        snapshot.captured = true;
      }
      ResumeThread(slot->handle);
    }
    if (snapshot.captured) snapshot.stack = ToRawStack(capture);
    result.push_back(std::move(snapshot));
  }
  return result;
}

namespace {

// How much of a sampled thread's stack is copied: enough for the frames a
// profile keeps.
constexpr std::size_t kSampleStackBytes = 256 * 1024;
// A thread that used far more than a period since the last call (the sampler
// woke late) gives no more samples than this.
constexpr uint64_t kMaxSamplesPerCall = 4;

uint64_t ProcessorTime(HANDLE thread) {
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(thread, &created, &exited, &kernel, &user)) return 0;
  const auto value = [](const FILETIME& t) {
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return value(kernel) + value(user);
}

// Copies the stack from `sp` (at most the buffer) and points every word of it,
// and every register, that held an address in the copied range at the copy
// instead, so that the walk reads only the copy.
std::size_t CopyStack(CONTEXT& context, uintptr_t high, std::vector<unsigned char>& buffer,
                      HANDLE thread) {
  std::size_t n = 0;
  if (SuspendThread(thread) == static_cast<DWORD>(-1)) return 0;
  context.ContextFlags = CONTEXT_FULL;
  if (GetThreadContext(thread, &context) && context.Rsp < high) {
    n = std::min<std::size_t>(high - static_cast<uintptr_t>(context.Rsp), buffer.size());
    std::memcpy(buffer.data(), reinterpret_cast<const void*>(context.Rsp), n);
  } else {
    context.Rip = 0;
  }
  ResumeThread(thread);
  if (n == 0) return 0;
  const uintptr_t from = static_cast<uintptr_t>(context.Rsp);
  const uintptr_t to = reinterpret_cast<uintptr_t>(buffer.data());
  const auto relocate = [&](DWORD64& value) {
    if (value >= from && value < from + n) value = value - from + to;
  };
  for (std::size_t at = 0; at + sizeof(DWORD64) <= n; at += sizeof(DWORD64)) {
    DWORD64 word;
    std::memcpy(&word, buffer.data() + at, sizeof word);
    relocate(word);
    std::memcpy(buffer.data() + at, &word, sizeof word);
  }
  for (DWORD64* r : {&context.Rsp, &context.Rbp, &context.Rbx, &context.Rsi, &context.Rdi,
                     &context.R12, &context.R13, &context.R14, &context.R15}) {
    relocate(*r);
  }
  return n;
}

}  // namespace

void SampleRegisteredThreads(uint64_t period_100ns, ThreadSampleSink sink) {
  static std::vector<unsigned char> copy(kSampleStackBytes);
  if (period_100ns == 0) period_100ns = 1;
  std::lock_guard lock(registry_mutex);
  const DWORD me = GetCurrentThreadId();
  for (ThreadSlot& slot : slots) {
    if (!slot.in_use || slot.tid == me || slot.handle == nullptr) continue;
    const uint64_t used = ProcessorTime(slot.handle);
    if (used > slot.cpu_seen) slot.cpu_pending += used - slot.cpu_seen;
    slot.cpu_seen = used;
    if (slot.cpu_pending < period_100ns) continue;
    const uint64_t samples = std::min(slot.cpu_pending / period_100ns, kMaxSamplesPerCall);
    slot.cpu_pending %= period_100ns;
    CONTEXT context;
    std::memset(&context, 0, sizeof context);
    const std::size_t n = CopyStack(context, slot.stack_high, copy, slot.handle);
    if (n == 0) continue;
    const uintptr_t base = reinterpret_cast<uintptr_t>(copy.data());
    uintptr_t pcs[kMaxStackFrames];
    const int depth = WalkStack(context, base, base + n, pcs, kMaxStackFrames);
    for (uint64_t i = 0; i < samples; ++i) sink(pcs, depth);
  }
}

bool ClaimProcessEnd() {
  DWORD expected = 0;
  return end_owner.compare_exchange_strong(expected, GetCurrentThreadId());
}

void ParkThread() { ParkForever(); }

void WriteStandardOutput(std::string_view text) {
  FlushStandardStreams();
  WriteRaw(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), text.size());
}

void WriteStandardError(std::string_view text) {
  FlushStandardStreams();
  WriteRaw(GetStdHandle(STD_ERROR_HANDLE), text.data(), text.size());
}

void EndProcess(int status) {
  FlushStandardStreams();
  Terminate(status);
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
