// Fatal signals and uncaught exceptions on Linux. A thread that aborts does
// only async-signal-safe work: it claims the end of the process, records the
// signal and its raw stack in a preallocated slot, posts a semaphore and waits.
// The reporter thread, made at start-up, does the rest in a normal context.
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include "runner/platform/fatal_signals.h"
#include "runner/platform/symbol_names.h"

namespace runner::platform {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kMaxThreads = 64;
constexpr std::size_t kNameSize = 128;
// How long an aborting thread waits for the reporter to end the process before
// it writes its raw stack itself: the reporter may need a lock that the
// aborting thread holds (inside malloc, say).
constexpr int kReporterPatienceSeconds = 20;
// A fault this close below the bottom of a thread's stack is taken for an
// overflow; large frames can skip the guard page by a long way.
constexpr uintptr_t kOverflowReachBelow = 1 << 20;
constexpr uintptr_t kOverflowReachAbove = 64 * 1024;

// The signal a time-out sends each registered thread to capture its stack.
int CaptureSignal() { return SIGRTMIN + 2; }

struct RawCapture {
  uintptr_t pcs[kMaxStackFrames];
  int depth = 0;
  bool first_exact = false;
  bool truncated = false;
};

struct AltStack {
  void* mapping = nullptr;
  std::size_t mapping_size = 0;
  stack_t previous{};
};

struct ThreadSlot {
  // The fields are written under registry_mutex while the thread registers;
  // the thread's own handlers read them.
  bool in_use = false;
  uint64_t sequence = 0;
  char name[kNameSize] = {};
  pthread_t thread{};
  pid_t tid = 0;
  uintptr_t stack_low = 0;
  AltStack altstack;
  std::atomic<bool> capture_wanted{false};
  sem_t captured;
  RawCapture capture;
};

struct AbortRecord {
  int signo = 0;
  int code = 0;
  uintptr_t address = 0;
  bool stack_overflow = false;
  const ThreadSlot* slot = nullptr;
  pid_t tid = 0;
  RawCapture capture;
  std::string* exception_error = nullptr;  // set for an uncaught exception
};

std::mutex registry_mutex;
ThreadSlot slots[kMaxThreads];
uint64_t next_sequence = 0;
// Initial-exec TLS reads as a plain load, which is safe in a handler.
__attribute__((tls_model("initial-exec"))) thread_local ThreadSlot* this_thread_slot = nullptr;

AbortRecord abort_record;
sem_t report_request;
std::atomic<pid_t> end_owner{0};
std::atomic<pid_t> reporter_tid{0};
AbortReporter* the_reporter = nullptr;
// Never destroyed, but held, so that a leak checker at exit does not count it
// as lost.
ThreadRegistration* main_registration = nullptr;
int the_exit_status = 2;
uintptr_t signal_restorer = 0;

// --- async-signal-safe helpers ---

void WriteRaw(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void WriteRawText(int fd, const char* text) { WriteRaw(fd, text, std::strlen(text)); }

void WriteRawNumber(int fd, uintptr_t value, int base) {
  char buf[32];
  int i = sizeof buf;
  do {
    buf[--i] = "0123456789abcdef"[value % base];
    value /= base;
  } while (value != 0);
  if (base == 16) {
    buf[--i] = 'x';
    buf[--i] = '0';
  }
  WriteRaw(fd, buf + i, sizeof buf - i);
}

[[noreturn]] void ParkForever() {
  for (;;) pause();
}

// The last resort when reporting itself fails: what is known, with write(2).
[[noreturn]] void FallBackAndExit(const char* reason, int signo, const RawCapture& stack) {
  WriteRawText(STDERR_FILENO, "\npanic: ");
  WriteRawText(STDERR_FILENO, reason);
  if (signo != 0) {
    WriteRawText(STDERR_FILENO, " (signal ");
    WriteRawNumber(STDERR_FILENO, static_cast<uintptr_t>(signo), 10);
    WriteRawText(STDERR_FILENO, ")");
  }
  WriteRawText(STDERR_FILENO, "\nraw stack:\n");
  for (int i = 0; i < stack.depth && i < kMaxStackFrames; ++i) {
    WriteRawText(STDERR_FILENO, "  ");
    WriteRawNumber(STDERR_FILENO, stack.pcs[i], 16);
    WriteRawText(STDERR_FILENO, "\n");
  }
  _exit(the_exit_status);
}

// Returns only to the first thread that aborts. A thread that aborts again
// while it reports (the reporter, or the timer ending the process) falls back
// to raw output of its own stack; any other waits for the first report to end
// the process.
void ClaimForAbort(int signo) {
  const pid_t me = gettid();
  pid_t expected = 0;
  if (end_owner.compare_exchange_strong(expected, me)) return;
  if (expected == me || me == reporter_tid.load()) {
    // Should taking the stack fault too, the next entry writes what it can
    // without it instead of recursing until the signal stack runs out.
    static std::atomic<bool> capturing{false};
    RawCapture own;
    if (!capturing.exchange(true)) own.depth = CaptureStack(own.pcs, kMaxStackFrames);
    FallBackAndExit("fatal error while reporting", signo, own);
  }
  ParkForever();
}

[[noreturn]] void WaitForReporter() {
  for (int i = 0; i < kReporterPatienceSeconds * 10; ++i) {
    timespec tenth{0, 100'000'000};
    nanosleep(&tenth, nullptr);
  }
  const AbortRecord& r = abort_record;
  FallBackAndExit("the abort could not be reported in time",
                  r.exception_error != nullptr ? 0 : r.signo, r.capture);
}

// Stores the interrupted thread's stack: the interrupted counter first, then
// its callers, without the frames of the handler.
void CaptureInHandler(const void* context, RawCapture& out) {
  uintptr_t raw[kMaxCapturedFrames];
  const int n = CaptureStack(raw, kMaxCapturedFrames);
  const auto* uc = static_cast<const ucontext_t*>(context);
  const uintptr_t pc = uc != nullptr ? static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]) : 0;
  int start = -1;
  for (int i = 0; i < n && start < 0; ++i) {
    if (raw[i] == pc) start = i;
  }
  out.depth = 0;
  out.first_exact = true;
  if (start < 0) {
    // The unwinder lost the interrupted frame (a jump to a bad address): keep
    // the counter, then whatever it found beyond the signal trampoline.
    out.pcs[out.depth++] = pc;
    start = n;
    for (int i = 0; i < n; ++i) {
      if (signal_restorer != 0 && raw[i] == signal_restorer) {
        start = i + 1;
        break;
      }
    }
  }
  int i = start;
  for (; i < n && out.depth < kMaxStackFrames; ++i) out.pcs[out.depth++] = raw[i];
  out.truncated = i < n || n >= kMaxCapturedFrames;
}

bool IsStackOverflow(int signo, uintptr_t address, const ThreadSlot* slot) {
  if (signo != SIGSEGV || slot == nullptr || slot->stack_low == 0) return false;
  const uintptr_t low = slot->stack_low;
  const uintptr_t from = low > kOverflowReachBelow ? low - kOverflowReachBelow : 0;
  return address >= from && address < low + kOverflowReachAbove;
}

void OnFatalSignal(int signo, siginfo_t* info, void* context) {
  ClaimForAbort(signo);
  AbortRecord& r = abort_record;
  r.signo = signo;
  r.code = info->si_code;
  r.address = reinterpret_cast<uintptr_t>(info->si_addr);
  r.slot = this_thread_slot;
  r.tid = gettid();
  r.stack_overflow = info->si_code > 0 && IsStackOverflow(signo, r.address, r.slot);
  CaptureInHandler(context, r.capture);
  sem_post(&report_request);
  WaitForReporter();
}

void OnCaptureSignal(int, siginfo_t*, void* context) {
  const int saved_errno = errno;
  ThreadSlot* slot = this_thread_slot;
  if (slot != nullptr && slot->capture_wanted.exchange(false)) {
    CaptureInHandler(context, slot->capture);
    sem_post(&slot->captured);
  }
  errno = saved_errno;
}

// --- normal context ---

[[noreturn]] void OnTerminate() {
  // Nothing has unwound yet: the throw site is still on this stack.
  RawCapture capture;
  capture.depth = CaptureStack(capture.pcs, kMaxStackFrames);
  capture.truncated = capture.depth == kMaxStackFrames;
  ClaimForAbort(SIGABRT);
  AbortRecord& r = abort_record;
  r.exception_error = new std::string(DescribeCurrentException());
  r.signo = SIGABRT;
  r.slot = this_thread_slot;
  r.tid = gettid();
  r.capture = capture;
  sem_post(&report_request);
  WaitForReporter();
}

std::string Hex(uintptr_t value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%" PRIxPTR, value);
  return buf;
}

std::string DescribeSignal(const AbortRecord& r) {
  // A signal sent by another process carries no fault address.
  const bool has_address = r.code > 0;
  std::string fault = has_address ? " (fault address " + Hex(r.address) + ")" : "";
  std::string text = "runtime error: signal ";
  switch (r.signo) {
    case SIGSEGV:
      return text + "SIGSEGV: " + (r.stack_overflow ? "stack overflow" : "segmentation violation") +
             fault;
    case SIGBUS:
      return text + "SIGBUS: bus error" + fault;
    case SIGILL:
      return text + "SIGILL: illegal instruction";
    case SIGFPE:
      if (r.code == FPE_INTDIV) return text + "SIGFPE: integer divide by zero";
      if (r.code == FPE_INTOVF) return text + "SIGFPE: integer overflow";
      return text + "SIGFPE: arithmetic exception";
    case SIGABRT:
      return text + "SIGABRT: aborted";
    default:
      return text + std::to_string(r.signo);
  }
}

RawStack ToRawStack(const RawCapture& c) {
  RawStack stack;
  stack.pcs.assign(c.pcs, c.pcs + c.depth);
  stack.first_exact = c.first_exact;
  stack.truncated = c.truncated;
  return stack;
}

void MapAltStack(AltStack& alt) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  alt.mapping_size = kAltStackSize + page;
  void* mapping = mmap(nullptr, alt.mapping_size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mapping == MAP_FAILED) return;
  // A guard page, so that overrunning the handler's stack faults cleanly.
  mprotect(mapping, page, PROT_NONE);
  stack_t stack{};
  stack.ss_sp = static_cast<char*>(mapping) + page;
  stack.ss_size = kAltStackSize;
  if (sigaltstack(&stack, &alt.previous) != 0) {
    munmap(mapping, alt.mapping_size);
    return;
  }
  alt.mapping = mapping;
}

void UnmapAltStack(AltStack& alt) {
  if (alt.mapping == nullptr) return;
  // Put back what was there: a sanitizer runtime frees its own stack when the
  // thread ends, and must find its own.
  if (alt.previous.ss_flags & SS_DISABLE) {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
  } else {
    sigaltstack(&alt.previous, nullptr);
  }
  munmap(alt.mapping, alt.mapping_size);
  alt.mapping = nullptr;
}

void EnsureCaptureHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = OnCaptureSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(CaptureSignal(), &action, nullptr);
  });
}

ThreadSlot* RegisterCurrentThread(std::string_view name) {
  if (this_thread_slot != nullptr) return nullptr;  // registered already
  std::lock_guard lock(registry_mutex);
  ThreadSlot* slot = nullptr;
  for (ThreadSlot& s : slots) {
    if (!s.in_use) {
      slot = &s;
      break;
    }
  }
  if (slot == nullptr) return nullptr;  // runs unregistered
  slot->in_use = true;
  slot->sequence = next_sequence++;
  std::size_t length = name.size() < kNameSize - 1 ? name.size() : kNameSize - 1;
  std::memcpy(slot->name, name.data(), length);
  slot->name[length] = '\0';
  slot->thread = pthread_self();
  slot->tid = gettid();
  slot->stack_low = 0;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* low = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attr, &low, &size) == 0) {
      slot->stack_low = reinterpret_cast<uintptr_t>(low);
    }
    pthread_attr_destroy(&attr);
  }
  MapAltStack(slot->altstack);
  sem_init(&slot->captured, 0, 0);
  slot->capture_wanted.store(false);
  this_thread_slot = slot;
  return slot;
}

void UnregisterCurrentThread(ThreadSlot* slot) {
  if (slot == nullptr) return;
  std::lock_guard lock(registry_mutex);
  this_thread_slot = nullptr;
  UnmapAltStack(slot->altstack);
  sem_destroy(&slot->captured);
  slot->in_use = false;
}

void StartReporter() {
  sem_t ready;
  sem_init(&ready, 0, 0);
  std::thread([&ready] {
    AltStack alt;
    MapAltStack(alt);  // a fault while reporting still reaches the fallback
    reporter_tid.store(gettid());
    sem_post(&ready);  // `ready` is not touched after this
    while (sem_wait(&report_request) != 0) {
    }
    const AbortRecord& r = abort_record;
    AbortEvent event;
    if (r.exception_error != nullptr) {
      event.error = *r.exception_error;
      event.uncaught_exception = true;
    } else {
      event.error = DescribeSignal(r);
    }
    event.thread_name = r.slot != nullptr ? r.slot->name : "unnamed";
    event.thread_id = static_cast<uint64_t>(r.tid);
    event.stack = ToRawStack(r.capture);
    if (the_reporter != nullptr) (*the_reporter)(event);
    EndProcess(the_exit_status);
  }).detach();
  while (sem_wait(&ready) != 0) {
  }
  sem_destroy(&ready);
}

void FlushIfFree(std::FILE* stream) {
  if (ftrylockfile(stream) == 0) {
    fflush_unlocked(stream);
    funlockfile(stream);
  }
}

}  // namespace

uint64_t CurrentThreadId() { return static_cast<uint64_t>(gettid()); }

void InstallFatalHandlers(std::string_view thread_name, AbortReporter reporter, int exit_status) {
  static std::once_flag once;
  std::call_once(once, [&] {
    PrepareStackCapture();
    the_reporter = new AbortReporter(std::move(reporter));
    the_exit_status = exit_status;
    sem_init(&report_request, 0, 0);
    EnsureCaptureHandler();
    // The main thread stays registered until the process ends.
    main_registration = new ThreadRegistration(thread_name);
    StartReporter();
    std::set_terminate(OnTerminate);
    // Installed after a sanitizer runtime's own handlers, so ours win.
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    // SA_NODEFER: a fault inside the handler re-enters it and reaches the
    // fallback, instead of the kernel killing the process without a word.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int signo : kFatalSignals) sigaction(signo, &action, nullptr);
    struct sigaction installed {};
    if (sigaction(SIGSEGV, nullptr, &installed) == 0) {
      signal_restorer = reinterpret_cast<uintptr_t>(installed.sa_restorer);
    }
  });
}

ThreadRegistration::ThreadRegistration(std::string_view name)
    : slot_(RegisterCurrentThread(name)) {}

ThreadRegistration::~ThreadRegistration() {
  UnregisterCurrentThread(static_cast<ThreadSlot*>(slot_));
}

std::vector<ThreadSnapshot> CaptureRegisteredThreads(int64_t wait_ns) {
  EnsureCaptureHandler();
  std::lock_guard lock(registry_mutex);
  std::vector<ThreadSlot*> order;
  for (ThreadSlot& s : slots) {
    if (s.in_use) order.push_back(&s);
  }
  const pid_t me = gettid();
  // Newest first (the running test), the calling thread last.
  std::sort(order.begin(), order.end(), [me](const ThreadSlot* a, const ThreadSlot* b) {
    if ((a->tid == me) != (b->tid == me)) return b->tid == me;
    return a->sequence > b->sequence;
  });

  std::vector<ThreadSnapshot> result;
  for (ThreadSlot* slot : order) {
    ThreadSnapshot snapshot;
    snapshot.name = slot->name;
    if (slot->tid == me) {
      RawCapture own;
      own.depth = CaptureStack(own.pcs, kMaxStackFrames);
      own.truncated = own.depth == kMaxStackFrames;
      snapshot.stack = ToRawStack(own);
      snapshot.captured = true;
    } else {
      slot->capture.depth = 0;
      slot->capture_wanted.store(true);
      if (pthread_kill(slot->thread, CaptureSignal()) == 0) {
        timespec deadline;
        clock_gettime(CLOCK_REALTIME, &deadline);
        int64_t ns = deadline.tv_nsec + wait_ns;
        deadline.tv_sec += static_cast<time_t>(ns / 1'000'000'000);
        deadline.tv_nsec = static_cast<long>(ns % 1'000'000'000);
        int rc;
        while ((rc = sem_timedwait(&slot->captured, &deadline)) != 0 && errno == EINTR) {
        }
        snapshot.captured = rc == 0;
      }
      slot->capture_wanted.store(false);
      if (snapshot.captured) snapshot.stack = ToRawStack(slot->capture);
    }
    result.push_back(std::move(snapshot));
  }
  return result;
}

bool ClaimProcessEnd() {
  pid_t expected = 0;
  return end_owner.compare_exchange_strong(expected, gettid());
}

void ParkThread() { ParkForever(); }

void WriteStandardOutput(std::string_view text) {
  FlushIfFree(stdout);
  WriteRaw(STDOUT_FILENO, text.data(), text.size());
}

void WriteStandardError(std::string_view text) {
  FlushIfFree(stderr);
  WriteRaw(STDERR_FILENO, text.data(), text.size());
}

void EndProcess(int status) {
  FlushIfFree(stdout);
  FlushIfFree(stderr);
  _exit(status);
}

}  // namespace runner::platform
