// The thread registry on Linux. Every thread is registered from its start by
// standing in front of pthread_create (and of timer_create, whose callback
// threads the C library starts by itself): the executable's definition is the one
// that every caller binds to (shared libraries too, through the dynamic
// linker; in a static executable it takes the place of the C library's weak
// one), so a thread that a routine or a library starts runs through
// RegisteredStart first. The main thread registers itself.
#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "runner/base/cold_storage.h"
#include "runner/platform/fault/thread_registry.h"

// Defined only in fully static executables (static_executable_linux.cc).
extern "C" int ch11_static_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*),
                                          void*) __attribute__((weak));
extern "C" int ch11_static_timer_create(clockid_t, sigevent*, timer_t*) __attribute__((weak));

namespace runner::platform {
namespace {

// Slots come in blocks of this many; a block is added whenever every slot is
// taken, and blocks are never given back, so a handler's slot stays valid.
constexpr int kBlockSlots = 256;
// What the time-out asks at once, at most (the rest of its room is waited for
// in later rounds).
constexpr std::size_t kAskedAtOnce = 4096;

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};

struct AltStack {
  void* mapping = nullptr;
  std::size_t mapping_size = 0;
  stack_t previous{};
};

struct RawCapture {
  uintptr_t pcs[kMaxStackFrames] = {};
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

struct SlotBlock {
  ThreadSlot slots[kBlockSlots];
  SlotBlock* next = nullptr;  // written under registry_mutex
};

std::mutex registry_mutex;
constinit SlotBlock first_block;
uint64_t next_sequence = 0;
void (*forked_child_note)() = nullptr;
// Initial-exec TLS reads as a plain load, which is safe in a handler.
__attribute__((tls_model("initial-exec"))) thread_local ThreadSlot* this_thread_slot = nullptr;

// The signal a time-out sends each registered thread to capture its stack.
int CaptureSignal() { return SIGRTMIN + 2; }

template <typename Visit>
void ForEachSlot(Visit visit) {
  for (SlotBlock* b = &first_block; b != nullptr; b = b->next) {
    for (ThreadSlot& s : b->slots) visit(s);
  }
}

// Taken from the system, not the allocator: a thread may start while another
// holds the allocator's lock, and the block must outlive every handler.
SlotBlock* NewBlock() {
  void* memory =
      mmap(nullptr, sizeof(SlotBlock), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return memory == MAP_FAILED ? nullptr : new (memory) SlotBlock;
}

// Alternate stacks that ended threads left, kept for the next ones: giving a
// mapping back while other threads run costs every processor that runs them
// a flush, and most runs start and end a thread per test. At most this many
// are kept; they cost address space, and memory only where a handler ran.
constexpr int kKeptAltStacks = 16;
std::atomic<void*> kept_alt_stacks[kKeptAltStacks];

void* TakeKeptAltStack() {
  for (std::atomic<void*>& kept : kept_alt_stacks) {
    if (kept.load(std::memory_order_relaxed) == nullptr) continue;
    if (void* mapping = kept.exchange(nullptr, std::memory_order_acquire)) return mapping;
  }
  return nullptr;
}

bool KeepAltStack(void* mapping) {
  for (std::atomic<void*>& kept : kept_alt_stacks) {
    void* none = nullptr;
    if (kept.compare_exchange_strong(none, mapping, std::memory_order_release)) return true;
  }
  return false;
}

void MapAltStack(AltStack& alt) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  alt.mapping_size = kAltStackSize + page;
  void* mapping = TakeKeptAltStack();
  if (mapping == nullptr) {
    mapping = mmap(nullptr, alt.mapping_size, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) return;
    // A guard page, so that overrunning the handler's stack faults cleanly.
    mprotect(mapping, page, PROT_NONE);
  }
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
  if (!KeepAltStack(alt.mapping)) munmap(alt.mapping, alt.mapping_size);
  alt.mapping = nullptr;
}

// A thread may inherit a mask that blocks the fault signals (the C library
// starts a timer's threads with every signal blocked). A blocked fault is not
// held back: the kernel ends the process unheard. Unblocked, it is reported.
void UnblockFaultSignals() {
  sigset_t faults;
  sigemptyset(&faults);
  for (int signo : kFaultSignals) sigaddset(&faults, signo);
  pthread_sigmask(SIG_UNBLOCK, &faults, nullptr);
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

// Nothing of the registry may be held across a fork: the child has only the
// forking thread, and a lock that another thread held would stay held.
void BeforeFork() {
  registry_mutex.lock();
  HoldThreadNames();
}

void AfterForkInParent() {
  ReleaseThreadNames();
  registry_mutex.unlock();
}

// In the child only the forking thread lives on: the other slots are freed,
// and the forking thread's own takes the child's identities.
void AfterForkInChild() {
  ThreadSlot* me = this_thread_slot;
  ForEachSlot([me](ThreadSlot& s) {
    if (!s.in_use) return;
    if (&s != me) {
      s.in_use = false;
      return;
    }
    s.thread = pthread_self();
    s.tid = gettid();
    s.capture_wanted.store(false);
    sem_init(&s.captured, 0, 0);
  });
  ReleaseThreadNames();
  registry_mutex.unlock();
  if (forked_child_note != nullptr) forked_child_note();
}

void EnsureCaptureHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = OnCaptureSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(CaptureSignal(), &action, nullptr);
    pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild);
  });
}

// A thread without a slot (when no memory is left for one) still gets its
// alternate stack, and runs unnamed.
struct Registration {
  ThreadSlot* slot = nullptr;
  AltStack altstack;
};

ThreadSlot* FreeSlot() {
  SlotBlock* last = nullptr;
  for (SlotBlock* b = &first_block; b != nullptr; b = b->next) {
    for (ThreadSlot& s : b->slots) {
      if (!s.in_use) return &s;
    }
    last = b;
  }
  last->next = NewBlock();
  return last->next != nullptr ? &last->next->slots[0] : nullptr;
}

// The main thread's stack from what the kernel and the C library say about it,
// without reading the process's map (which the C library's own query does, at
// a cost every run would pay): the kernel copies the executable's name to the
// very top of the stack, so the page boundary after it is the stack's end,
// and the stack may grow down from there by its resource limit. False when
// that does not hold (no limit, no name), for the query to answer instead.
bool MainThreadStack(uintptr_t& low, uintptr_t& high) {
  const auto* name = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  rlimit limit{};
  if (name == nullptr || getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return false;
  }
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t name_end = reinterpret_cast<uintptr_t>(name) + std::strlen(name) + 1;
  const uintptr_t top = (name_end + sizeof(void*) + page - 1) / page * page;
  if (limit.rlim_cur >= top) return false;
  high = top;
  low = top - limit.rlim_cur;
  return true;
}

void ThreadStack(uintptr_t& low, uintptr_t& high) {
  if (gettid() == getpid() && MainThreadStack(low, high)) return;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* base = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attr, &base, &size) == 0) {
      low = reinterpret_cast<uintptr_t>(base);
      high = low + size;
    }
    pthread_attr_destroy(&attr);
  }
}

void Register(Registration& r, const char* name, Traced traced, bool with_bounds = true) {
  UnblockFaultSignals();
  MapAltStack(r.altstack);
  uintptr_t low = 0, high = 0;
  if (with_bounds) ThreadStack(low, high);
  std::lock_guard lock(registry_mutex);
  ThreadSlot* s = FreeSlot();
  if (s == nullptr) return;
  s->in_use = true;
  s->traced = traced == Traced::kYes;
  s->sequence = next_sequence++;
  CopyName(s->name, name);
  s->thread = pthread_self();
  s->tid = gettid();
  s->stack_low = low;
  s->stack_high = high;
  sem_init(&s->captured, 0, 0);
  s->capture_wanted.store(false);
  this_thread_slot = s;
  r.slot = s;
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
  std::atomic<bool>* held;  // its place among the kept ones; null when allocated
  bool idle_helper;
};

// The requests of threads being started, kept here rather than allocated: the
// new thread would free the allocation, and a thread's first free sets up an
// allocator arena of its own (a dozen system calls and page faults), which a
// thread that only waits, such as the crash reporter, never needs. When all
// are taken, a request is allocated.
constexpr int kKeptRequests = 64;
StartRequest kept_requests[kKeptRequests];
std::atomic<bool> kept_request_held[kKeptRequests];

StartRequest* NewStartRequest(void* (*start)(void*), void* arg) {
  for (int i = 0; i < kKeptRequests; ++i) {
    if (kept_request_held[i].load(std::memory_order_relaxed)) continue;
    if (kept_request_held[i].exchange(true, std::memory_order_acquire)) continue;
    kept_requests[i].start = start;
    kept_requests[i].arg = arg;
    kept_requests[i].held = &kept_request_held[i];
    kept_requests[i].idle_helper = starting_idle_helper;
    return &kept_requests[i];
  }
  return new (std::nothrow) StartRequest{start, arg, {}, nullptr, starting_idle_helper};
}

void DeleteStartRequest(StartRequest* request) {
  if (request->held != nullptr) {
    request->held->store(false, std::memory_order_release);
  } else {
    delete request;
  }
}

// Unregisters however the thread ends: by returning, by pthread_exit or by
// cancellation, both of which unwind through here.
class ThreadLifetime {
 public:
  explicit ThreadLifetime(const char* name, bool with_bounds = true) {
    Register(registration_, name, Traced::kYes, with_bounds);
  }
  ~ThreadLifetime() { Unregister(registration_); }
  ThreadLifetime(const ThreadLifetime&) = delete;
  ThreadLifetime& operator=(const ThreadLifetime&) = delete;

 private:
  Registration registration_;
};

void* RegisteredStart(void* raw) {
  StartRequest request = *static_cast<StartRequest*>(raw);
  DeleteStartRequest(static_cast<StartRequest*>(raw));
  ThreadLifetime lifetime(request.name, !request.idle_helper);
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

using TimerCreateFunction = int (*)(clockid_t, sigevent*, timer_t*);

TimerCreateFunction SystemTimerCreate() {
  if (ch11_static_timer_create != nullptr) return ch11_static_timer_create;
  static const auto create =
      reinterpret_cast<TimerCreateFunction>(dlsym(RTLD_NEXT, "timer_create"));
  return create;
}

// What a timer that calls a function on a thread of its own calls instead:
// the C library starts that thread itself, past pthread_create, so the
// thread registers here, before the function runs.
struct TimerCall {
  void (*function)(sigval);
  sigval value;
};

void RegisteredTimerCall(sigval raw) {
  const TimerCall* call = static_cast<const TimerCall*>(raw.sival_ptr);
  char name[kThreadNameSize];
  NameStartingThread(name);
  ThreadLifetime lifetime(name);
  call->function(call->value);
}

timespec DeadlineAfter(int64_t ns) {
  timespec deadline;
  clock_gettime(CLOCK_REALTIME, &deadline);
  const int64_t sum = deadline.tv_nsec + ns;
  deadline.tv_sec += static_cast<time_t>(sum / 1'000'000'000);
  deadline.tv_nsec = static_cast<long>(sum % 1'000'000'000);
  return deadline;
}

// The time-out waits for the registry no longer than for the threads.
bool TryLockRegistry(const timespec& deadline) {
  while (!registry_mutex.try_lock()) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec > deadline.tv_sec ||
        (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec)) {
      return false;
    }
    timespec pause{0, 1'000'000};
    nanosleep(&pause, nullptr);
  }
  return true;
}

// The newest traced slot other than `me` registered before `below`.
ThreadSlot* NewestBefore(uint64_t below, pid_t me) {
  ThreadSlot* newest = nullptr;
  ForEachSlot([&](ThreadSlot& s) {
    if (!s.in_use || !s.traced || s.tid == me || s.sequence >= below) return;
    if (newest == nullptr || s.sequence > newest->sequence) newest = &s;
  });
  return newest;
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

std::size_t CaptureRegisteredThreads(CapturedThread* out, std::size_t room, int64_t wait_ns) {
  EnsureCaptureHandler();
  const timespec deadline = DeadlineAfter(wait_ns);
  // A thread stopped while it registers would hold the registry for good;
  // then nothing changes in it either, and it is read as it stands.
  const bool locked = TryLockRegistry(deadline);
  const pid_t me = gettid();
  ThreadSlot* own = nullptr;
  std::size_t total = 0;
  ForEachSlot([&](ThreadSlot& s) {
    if (!s.in_use || !s.traced) return;
    ++total;
    if (s.tid == me) own = &s;
  });
  const std::size_t others_room = own != nullptr ? room - 1 : room;

  // Everyone is asked before anyone is waited for, so that threads which
  // cannot answer cost one deadline together, not one each.
  RUNNER_COLD_STORAGE static ThreadSlot* asked[kAskedAtOnce];
  std::size_t filled = 0;
  uint64_t below = UINT64_MAX;
  while (filled < others_room) {
    std::size_t round = 0;
    for (; round < kAskedAtOnce && filled + round < others_room; ++round) {
      ThreadSlot* slot = NewestBefore(below, me);
      if (slot == nullptr) break;
      below = slot->sequence;
      CapturedThread& c = out[filled + round];
      c = CapturedThread{};
      CopyName(c.name, slot->name);
      slot->capture.depth = 0;
      slot->capture_wanted.store(true);
      asked[round] = pthread_kill(slot->thread, CaptureSignal()) == 0 ? slot : nullptr;
    }
    for (std::size_t i = 0; i < round; ++i) {
      ThreadSlot* slot = asked[i];
      if (slot == nullptr) continue;
      int rc;
      while ((rc = sem_timedwait(&slot->captured, &deadline)) != 0 && errno == EINTR) {
      }
      // A thread that did not answer by now must not write into its slot
      // while it is read; one that took the request already finds none.
      slot->capture_wanted.store(false);
      if (rc != 0) continue;
      CapturedThread& c = out[filled + i];
      c.captured = true;
      c.first_exact = true;
      c.depth = slot->capture.depth;
      c.truncated = slot->capture.truncated;
      std::memcpy(c.pcs, slot->capture.pcs, sizeof(uintptr_t) * static_cast<std::size_t>(c.depth));
    }
    filled += round;
    if (round == 0) break;
  }
  if (own != nullptr && room > 0) {
    CapturedThread& c = out[filled++];
    c = CapturedThread{};
    CopyName(c.name, own->name);
    uintptr_t pcs[kMaxCapturedFrames];
    const int depth = CaptureStack(pcs, kMaxStackFrames + 1);
    c.truncated = depth > kMaxStackFrames;
    c.depth = std::min(depth, kMaxStackFrames);
    std::memcpy(c.pcs, pcs, sizeof(uintptr_t) * static_cast<std::size_t>(c.depth));
    c.captured = true;
  }
  if (locked) registry_mutex.unlock();
  return std::max(total, filled);
}

void OnForkedChild(void (*note)()) {
  EnsureCaptureHandler();
  forked_child_note = note;
}

}  // namespace runner::platform

// Every thread of the process starts here: threads of the runner, of the code
// under test and of shared libraries alike.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) {
  using namespace runner::platform;
  const CreateFunction create = SystemCreate();
  if (create == nullptr) return EAGAIN;
  StartRequest* request = NewStartRequest(start, arg);
  if (request == nullptr) return create(thread, attr, start, arg);
  NameStartingThread(request->name);
  const int rc = create(thread, attr, RegisteredStart, request);
  if (rc != 0) DeleteStartRequest(request);
  return rc;
}

// Timers stand in front of the C library's in the same way. The call's record
// stays for the life of the process: a callback may still be starting when
// its timer is deleted, and a few bytes per timer are cheaper than that race.
extern "C" int timer_create(clockid_t clock, sigevent* event, timer_t* timer) {
  using namespace runner::platform;
  const TimerCreateFunction create = SystemTimerCreate();
  if (create == nullptr) {
    errno = EAGAIN;
    return -1;
  }
  if (event == nullptr || event->sigev_notify != SIGEV_THREAD ||
      event->sigev_notify_function == nullptr) {
    return create(clock, event, timer);
  }
  auto* call = new (std::nothrow) TimerCall{event->sigev_notify_function, event->sigev_value};
  if (call == nullptr) return create(clock, event, timer);
  sigevent registered = *event;
  registered.sigev_notify_function = RegisteredTimerCall;
  registered.sigev_value.sival_ptr = call;
  const int rc = create(clock, &registered, timer);
  if (rc != 0) delete call;
  return rc;
}
