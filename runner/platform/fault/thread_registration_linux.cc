// Registering a thread on Linux: its slot, its name, its stack's bounds, its
// alternate stack, and the fault signals unblocked.
#include <pthread.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "runner/platform/fault/thread_slots_linux.h"

namespace runner::platform {
namespace registry_linux {
namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};

uint64_t next_sequence = 0;  // under registry_mutex

// Its destructor ends the registration of a thread registered for life. The
// C library runs the destructors of such keys after the thread's C++
// thread_local destructors, on every way a thread ends.
pthread_key_t life_key;
bool life_key_made = false;
// The registration of a thread registered for life. Initial-exec: a plain
// load, and no destructor of its own to run.
constinit __attribute__((tls_model("initial-exec"))) thread_local Registration life;

void EndLife(void*) { EndRegistration(); }

// A thread may inherit a mask that blocks the fault signals (the C library
// starts a timer's threads with every signal blocked). A blocked fault is not
// held back: the kernel ends the process unheard. Unblocked, it is reported.
void UnblockFaultSignals() {
  sigset_t faults;
  sigemptyset(&faults);
  for (int signo : kFaultSignals) sigaddset(&faults, signo);
  pthread_sigmask(SIG_UNBLOCK, &faults, nullptr);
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

}  // namespace

void EnsureRegistryHooks() {
  static std::once_flag once;
  std::call_once(once, [] {
    InstallCaptureHandler();
    InstallQuestionHandler();
    InstallForkHooks();
    life_key_made = pthread_key_create(&life_key, EndLife) == 0;
  });
}

void Register(Registration& r, const char* name, Traced traced, bool with_bounds) {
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
  s->question.store(0);
  slots_in_use.fetch_add(1);
  StoreSlot(s);
  r.slot = s;
}

void Unregister(Registration& r) {
  if (r.slot != nullptr) {
    std::lock_guard lock(registry_mutex);
    StoreSlot(nullptr);
    sem_destroy(&r.slot->captured);
    r.slot->in_use = false;
    slots_in_use.fetch_sub(1);
    r.slot = nullptr;
  }
  UnmapAltStack(r.altstack);
}

bool RegisterForLife(const char* name, bool with_bounds) {
  EnsureRegistryHooks();
  Register(life, name, Traced::kYes, with_bounds);
  // Any value but null has the destructor run.
  return life_key_made && pthread_setspecific(life_key, &life) == 0;
}

void EndRegistration() { Unregister(life); }

}  // namespace registry_linux

using namespace registry_linux;

ThreadRegistration::ThreadRegistration(std::string_view name, Traced traced) : slot_(nullptr) {
  EnsureRegistryHooks();
  if (ThreadSlot* slot = StoredSlot(); slot != nullptr) {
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

}  // namespace runner::platform
