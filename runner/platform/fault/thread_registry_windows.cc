// The thread registry on Windows. A thread-local-storage callback of the
// executable runs on every new thread before its own code, whoever started it,
// and on every thread that ends: it registers the thread, names it and reserves
// the stack that the exception filter needs after an overflow. The callback
// runs under the loader's lock, so the registry uses only the system's own
// primitives, never the C runtime's.
#include "runner/platform/fault/thread_registry_windows.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "runner/platform/fault/stack_trace_windows.h"
#include "runner/platform/fault/thread_registry.h"

namespace runner::platform {
namespace {

constexpr int kMaxThreads = 256;
// Stack kept back on each thread for the filter of a stack overflow.
constexpr ULONG kOverflowReserve = 64 * 1024;
// How much of a thread's stack a time-out copies: enough for the frames a
// report shows.
constexpr std::size_t kCopiedStackBytes = 256 * 1024;

struct ThreadSlot {
  bool in_use = false;
  bool traced = true;
  uint64_t sequence = 0;
  char name[kThreadNameSize] = {};
  DWORD tid = 0;
  HANDLE handle = nullptr;
  uintptr_t stack_low = 0;
  uintptr_t stack_high = 0;
};

SRWLOCK registry_lock = SRWLOCK_INIT;
ThreadSlot slots[kMaxThreads];
uint64_t next_sequence = 0;
// Plain Windows TLS: the C++ thread_local of this toolchain may allocate on a
// thread's first use, which an exception filter must not.
DWORD slot_tls = TLS_OUT_OF_INDEXES;
INIT_ONCE tls_once = INIT_ONCE_STATIC_INIT;

class RegistryLock {
 public:
  RegistryLock() { AcquireSRWLockExclusive(&registry_lock); }
  ~RegistryLock() { ReleaseSRWLockExclusive(&registry_lock); }
  RegistryLock(const RegistryLock&) = delete;
  RegistryLock& operator=(const RegistryLock&) = delete;
};

void EnsureSlotTls() {
  InitOnceExecuteOnce(
      &tls_once,
      [](PINIT_ONCE, PVOID, PVOID*) -> BOOL {
        slot_tls = TlsAlloc();
        return TRUE;
      },
      nullptr, nullptr);
}

ThreadSlot* CurrentSlot() {
  return slot_tls == TLS_OUT_OF_INDEXES ? nullptr : static_cast<ThreadSlot*>(TlsGetValue(slot_tls));
}

void CopyName(char* out, const char* name, std::size_t size) {
  const std::size_t n = std::min(size, kThreadNameSize - 1);
  std::memcpy(out, name, n);
  out[n] = '\0';
}

ThreadSlot* Register(const char* name, std::size_t name_size, Traced traced) {
  EnsureSlotTls();
  HANDLE handle = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &handle,
                       THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE,
                       0)) {
    handle = nullptr;
  }
  ULONG reserve = kOverflowReserve;
  SetThreadStackGuarantee(&reserve);
  uintptr_t low = 0, high = 0;
  CurrentStackLimits(low, high);
  RegistryLock lock;
  for (ThreadSlot& s : slots) {
    if (s.in_use) continue;
    s.in_use = true;
    s.traced = traced == Traced::kYes;
    s.sequence = next_sequence++;
    CopyName(s.name, name, name_size);
    s.tid = GetCurrentThreadId();
    s.handle = handle;
    s.stack_low = low;
    s.stack_high = high;
    TlsSetValue(slot_tls, &s);
    return &s;
  }
  if (handle != nullptr) CloseHandle(handle);  // runs unnamed
  return nullptr;
}

void Unregister(ThreadSlot* slot) {
  if (slot == nullptr) return;
  RegistryLock lock;
  TlsSetValue(slot_tls, nullptr);
  if (slot->handle != nullptr) CloseHandle(slot->handle);
  slot->handle = nullptr;
  slot->in_use = false;
}

void NTAPI OnThreadEvent(PVOID, DWORD reason, PVOID) {
  if (reason == DLL_THREAD_ATTACH) {
    char name[kThreadNameSize];
    NameStartingThread(name);
    Register(name, std::strlen(name), Traced::kYes);
  } else if (reason == DLL_THREAD_DETACH) {
    Unregister(CurrentSlot());
  }
}

}  // namespace

ThreadRegistration::ThreadRegistration(std::string_view name, Traced traced) : slot_(nullptr) {
  EnsureSlotTls();
  if (ThreadSlot* slot = CurrentSlot(); slot != nullptr) {
    RegistryLock lock;
    CopyName(slot->name, name.data(), name.size());
    slot->traced = traced == Traced::kYes;
    return;
  }
  slot_ = Register(name.data(), name.size(), traced);
}

ThreadRegistration::~ThreadRegistration() { Unregister(static_cast<ThreadSlot*>(slot_)); }

void CurrentThreadName(char* out) {
  const ThreadSlot* slot = CurrentSlot();
  const char* name = slot != nullptr ? slot->name : "unnamed";
  std::size_t i = 0;
  for (; name[i] != '\0' && i + 1 < kThreadNameSize; ++i) out[i] = name[i];
  out[i] = '\0';
}

void CurrentThreadStack(uintptr_t& low, uintptr_t& high) {
  const ThreadSlot* slot = CurrentSlot();
  if (slot != nullptr) {
    low = slot->stack_low;
    high = slot->stack_high;
  } else {
    CurrentStackLimits(low, high);
  }
}

std::vector<ThreadSnapshot> CaptureRegisteredThreads(int64_t wait_ns) {
  // Suspending a thread and reading its context do not depend on its help, so
  // no thread can fail to answer.
  (void)wait_ns;
  static std::vector<unsigned char> copy(kCopiedStackBytes);
  std::vector<ThreadSnapshot> result;
  std::vector<ThreadSlot*> order;
  order.reserve(kMaxThreads);
  result.reserve(kMaxThreads);
  RegistryLock lock;
  for (ThreadSlot& s : slots) {
    if (s.in_use && s.traced) order.push_back(&s);
  }
  const DWORD me = GetCurrentThreadId();
  // Newest first (the running test), the calling thread last.
  std::sort(order.begin(), order.end(), [me](const ThreadSlot* a, const ThreadSlot* b) {
    if ((a->tid == me) != (b->tid == me)) return b->tid == me;
    return a->sequence > b->sequence;
  });
  for (ThreadSlot* slot : order) {
    ThreadSnapshot snapshot;
    snapshot.name = slot->name;
    uintptr_t pcs[kMaxStackFrames + 1];
    int depth = 0;
    if (slot->tid == me) {
      depth = CaptureStack(pcs, kMaxStackFrames + 1);
      snapshot.captured = true;
    } else if (slot->handle != nullptr) {
      depth = CaptureStackOfThread(slot->handle, slot->stack_high, copy.data(), copy.size(), pcs,
                                   kMaxStackFrames + 1);
      snapshot.captured = depth > 0;
      snapshot.stack.first_exact = true;
    }
    snapshot.stack.truncated = depth > kMaxStackFrames;
    snapshot.stack.pcs.assign(pcs, pcs + std::min(depth, kMaxStackFrames));
    result.push_back(std::move(snapshot));
  }
  return result;
}

void VisitOtherThreads(void (*visit)(const RegisteredThread& thread, void* data), void* data) {
  RegistryLock lock;
  const DWORD me = GetCurrentThreadId();
  for (const ThreadSlot& s : slots) {
    if (!s.in_use || s.tid == me || s.handle == nullptr) continue;
    visit({s.tid, s.handle, s.stack_high}, data);
  }
}

}  // namespace runner::platform

// The executable's thread-local-storage callback; the C runtime's TLS
// directory lists every pointer placed in these sections.
extern "C" __attribute__((section(".CRT$XLY"), used))
const PIMAGE_TLS_CALLBACK ch11_thread_event_callback = runner::platform::OnThreadEvent;
