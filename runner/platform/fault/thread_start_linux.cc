// Every thread is registered from its start by standing in front of
// pthread_create (and of timer_create, whose callback threads the C library
// starts by itself): the executable's definition is the one that every caller
// binds to (shared libraries too, through the dynamic linker; in a static
// executable it takes the place of the C library's weak one), so a thread that
// a routine or a library starts runs through RegisteredStart first. The main
// thread registers itself.
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <new>

#include "runner/platform/fault/thread_slots_linux.h"

// Defined only in fully static executables (static_executable_linux.cc).
extern "C" int runner_static_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*),
                                            void*) __attribute__((weak));
extern "C" int runner_static_timer_create(clockid_t, sigevent*, timer_t*) __attribute__((weak));

namespace runner::platform::registry_linux {

const bool kThreadStartsRegistered = true;

namespace {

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

// Registers the thread for the rest of its life (past its thread_local
// destructors). Should that not be arranged, it unregisters when the start
// routine is left: by returning, by pthread_exit or by cancellation, both of
// which unwind through here.
class ThreadLifetime {
 public:
  explicit ThreadLifetime(const char* name, bool with_bounds = true)
      : for_life_(RegisterForLife(name, with_bounds)) {}
  ~ThreadLifetime() {
    if (!for_life_) EndRegistration();
  }
  ThreadLifetime(const ThreadLifetime&) = delete;
  ThreadLifetime& operator=(const ThreadLifetime&) = delete;

 private:
  bool for_life_;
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
  if (runner_static_pthread_create != nullptr) return runner_static_pthread_create;
  static const auto create = reinterpret_cast<CreateFunction>(dlsym(RTLD_NEXT, "pthread_create"));
  return create;
}

using TimerCreateFunction = int (*)(clockid_t, sigevent*, timer_t*);

TimerCreateFunction SystemTimerCreate() {
  if (runner_static_timer_create != nullptr) return runner_static_timer_create;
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

}  // namespace
}  // namespace runner::platform::registry_linux

// Every thread of the process starts here: threads of the runner, of the code
// under test and of shared libraries alike.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) {
  using namespace runner::platform;
  using namespace runner::platform::registry_linux;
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
  using namespace runner::platform::registry_linux;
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
