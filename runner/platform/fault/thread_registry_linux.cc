// The thread registry on Linux. Every thread is registered from its start by
// standing in front of pthread_create: the executable's definition is the one
// that every caller binds to (shared libraries too, through the dynamic
// linker; in a static executable it takes the place of the C library's weak
// one), so a thread that a routine or a library starts runs through
// RegisteredStart first. The main thread registers itself.
#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

#include "runner/platform/fault/thread_registry.h"

// Defined only in fully static executables (static_executable_linux.cc).
extern "C" int ch11_static_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*),
                                          void*) __attribute__((weak));

namespace runner::platform {
namespace {

constexpr int kMaxThreads = 256;

struct AltStack {
  void* mapping = nullptr;
  std::size_t mapping_size = 0;
  stack_t previous{};
};

struct RawCapture {
  uintptr_t pcs[kMaxStackFrames];
  int depth = 0;
  bool truncated = false;
};

struct ThreadSlot {
  // Written under registry_mutex while the thread registers or renames itself;
  // its own handlers read them.
  bool in_use = false;
  bool traced = true;
  uint64_t sequence = 0;
  char name[kThreadNameSize] = {};
  pthread_t thread{};
  pid_t tid = 0;
  uintptr_t stack_low = 0;
  uintptr_t stack_high = 0;
  std::atomic<bool> capture_wanted{false};
  sem_t captured{};
  RawCapture capture;
};

std::mutex registry_mutex;
constinit ThreadSlot slots[kMaxThreads];
uint64_t next_sequence = 0;
// Initial-exec TLS reads as a plain load, which is safe in a handler.
__attribute__((tls_model("initial-exec"))) thread_local ThreadSlot* this_thread_slot = nullptr;

// The signal a time-out sends each registered thread to capture its stack.
int CaptureSignal() { return SIGRTMIN + 2; }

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

void CopyName(char* out, std::string_view name) {
  const std::size_t n = std::min(name.size(), kThreadNameSize - 1);
  std::memcpy(out, name.data(), n);
  out[n] = '\0';
}

void OnCaptureSignal(int, siginfo_t*, void* context) {
  const int saved_errno = errno;
  ThreadSlot* slot = this_thread_slot;
  if (slot != nullptr && slot->capture_wanted.exchange(false)) {
    slot->capture.depth = CaptureInterruptedStack(context, slot->capture.pcs, kMaxStackFrames,
                                                  slot->capture.truncated);
    sem_post(&slot->captured);
  }
  errno = saved_errno;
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

// A thread without a slot (more than kMaxThreads at once) still gets its
// alternate stack, and runs unnamed.
struct Registration {
  ThreadSlot* slot = nullptr;
  AltStack altstack;
};

void Register(Registration& r, const char* name, Traced traced) {
  MapAltStack(r.altstack);
  pthread_attr_t attr;
  uintptr_t low = 0, high = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* base = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attr, &base, &size) == 0) {
      low = reinterpret_cast<uintptr_t>(base);
      high = low + size;
    }
    pthread_attr_destroy(&attr);
  }
  std::lock_guard lock(registry_mutex);
  for (ThreadSlot& s : slots) {
    if (s.in_use) continue;
    s.in_use = true;
    s.traced = traced == Traced::kYes;
    s.sequence = next_sequence++;
    CopyName(s.name, name);
    s.thread = pthread_self();
    s.tid = gettid();
    s.stack_low = low;
    s.stack_high = high;
    sem_init(&s.captured, 0, 0);
    s.capture_wanted.store(false);
    this_thread_slot = &s;
    r.slot = &s;
    return;
  }
}

void Unregister(Registration& r) {
  if (r.slot != nullptr) {
    std::lock_guard lock(registry_mutex);
    this_thread_slot = nullptr;
    sem_destroy(&r.slot->captured);
    r.slot->in_use = false;
    r.slot = nullptr;
  }
  UnmapAltStack(r.altstack);
}

struct StartRequest {
  void* (*start)(void*);
  void* arg;
  char name[kThreadNameSize];
};

// Unregisters however the thread ends: by returning, by pthread_exit or by
// cancellation, both of which unwind through here.
class ThreadLifetime {
 public:
  explicit ThreadLifetime(const char* name) { Register(registration_, name, Traced::kYes); }
  ~ThreadLifetime() { Unregister(registration_); }
  ThreadLifetime(const ThreadLifetime&) = delete;
  ThreadLifetime& operator=(const ThreadLifetime&) = delete;

 private:
  Registration registration_;
};

void* RegisteredStart(void* raw) {
  StartRequest request = *static_cast<StartRequest*>(raw);
  delete static_cast<StartRequest*>(raw);
  ThreadLifetime lifetime(request.name);
  return request.start(request.arg);
}

using CreateFunction = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

CreateFunction SystemCreate() {
  // A static executable has no dynamic linker to ask; it links the C
  // library's own creator in under a name of ours instead.
  if (ch11_static_pthread_create != nullptr) return ch11_static_pthread_create;
  static const auto create = reinterpret_cast<CreateFunction>(dlsym(RTLD_NEXT, "pthread_create"));
  return create;
}

}  // namespace

ThreadRegistration::ThreadRegistration(std::string_view name, Traced traced) : slot_(nullptr) {
  EnsureCaptureHandler();
  if (ThreadSlot* slot = this_thread_slot; slot != nullptr) {
    std::lock_guard lock(registry_mutex);
    CopyName(slot->name, name);
    slot->traced = traced == Traced::kYes;
    return;
  }
  auto* registration = new Registration;
  char copy[kThreadNameSize];
  CopyName(copy, name);
  Register(*registration, copy, traced);
  slot_ = registration;
}

ThreadRegistration::~ThreadRegistration() {
  if (slot_ == nullptr) return;
  auto* registration = static_cast<Registration*>(slot_);
  Unregister(*registration);
  delete registration;
}

void CurrentThreadName(char* out) {
  const ThreadSlot* slot = this_thread_slot;
  const char* name = slot != nullptr ? slot->name : "unnamed";
  std::size_t i = 0;
  for (; name[i] != '\0' && i + 1 < kThreadNameSize; ++i) out[i] = name[i];
  out[i] = '\0';
}

void CurrentThreadStack(uintptr_t& low, uintptr_t& high) {
  const ThreadSlot* slot = this_thread_slot;
  low = slot != nullptr ? slot->stack_low : 0;
  high = slot != nullptr ? slot->stack_high : 0;
}

std::vector<ThreadSnapshot> CaptureRegisteredThreads(int64_t wait_ns) {
  EnsureCaptureHandler();
  std::lock_guard lock(registry_mutex);
  std::vector<ThreadSlot*> order;
  for (ThreadSlot& s : slots) {
    if (s.in_use && s.traced) order.push_back(&s);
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
    RawCapture* capture = &slot->capture;
    RawCapture own;
    if (slot->tid == me) {
      own.depth = CaptureStack(own.pcs, kMaxStackFrames);
      own.truncated = own.depth == kMaxStackFrames;
      capture = &own;
      snapshot.captured = true;
    } else {
      slot->capture.depth = 0;
      slot->capture_wanted.store(true);
      if (pthread_kill(slot->thread, CaptureSignal()) == 0) {
        timespec deadline;
        clock_gettime(CLOCK_REALTIME, &deadline);
        const int64_t ns = deadline.tv_nsec + wait_ns;
        deadline.tv_sec += static_cast<time_t>(ns / 1'000'000'000);
        deadline.tv_nsec = static_cast<long>(ns % 1'000'000'000);
        int rc;
        while ((rc = sem_timedwait(&slot->captured, &deadline)) != 0 && errno == EINTR) {
        }
        snapshot.captured = rc == 0;
      }
      slot->capture_wanted.store(false);
    }
    if (snapshot.captured) {
      snapshot.stack.pcs.assign(capture->pcs, capture->pcs + capture->depth);
      snapshot.stack.first_exact = capture != &own;
      snapshot.stack.truncated = capture->truncated;
    }
    result.push_back(std::move(snapshot));
  }
  return result;
}

}  // namespace runner::platform

// Every thread of the process starts here: threads of the runner, of the code
// under test and of shared libraries alike.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) {
  using namespace runner::platform;
  const CreateFunction create = SystemCreate();
  if (create == nullptr) return EAGAIN;
  auto* request = new (std::nothrow) StartRequest{start, arg, {}};
  if (request == nullptr) return create(thread, attr, start, arg);
  NameStartingThread(request->name);
  const int rc = create(thread, attr, RegisteredStart, request);
  if (rc != 0) delete request;
  return rc;
}
