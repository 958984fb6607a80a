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
#include <new>

#include "runner/platform/fault/stack_trace_windows.h"
#include "runner/platform/fault/thread_capture.h"
#include "runner/platform/fault/thread_registry.h"

namespace runner::platform {
namespace {

// Slots come in blocks of this many; a block is added whenever every slot is
// taken, and blocks are never given back, so a filter's slot stays valid.
constexpr int kBlockSlots = 256;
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

struct SlotBlock {
  ThreadSlot slots[kBlockSlots];
  SlotBlock* next = nullptr;  // written under registry_lock
};

SRWLOCK registry_lock = SRWLOCK_INIT;
SlotBlock first_block;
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

template <typename Visit>
void ForEachSlot(Visit visit) {
  for (SlotBlock* b = &first_block; b != nullptr; b = b->next) {
    for (ThreadSlot& s : b->slots) visit(s);
  }
}

// From the system, not a heap: a thread may start while another holds the
// heap's lock, and the block must outlive every filter that reads it.
ThreadSlot* FreeSlot() {
  SlotBlock* last = nullptr;
  for (SlotBlock* b = &first_block; b != nullptr; b = b->next) {
    for (ThreadSlot& s : b->slots) {
      if (!s.in_use) return &s;
    }
    last = b;
  }
  void* memory = VirtualAlloc(nullptr, sizeof(SlotBlock), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (memory == nullptr) return nullptr;
  last->next = new (memory) SlotBlock;
  return &last->next->slots[0];
}

// A thread stopped while it registers would hold the registry for good; then
// nothing changes in it either, and it is read as it stands.
bool TryAcquire(int64_t wait_ns) {
  const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(wait_ns / 1'000'000);
  while (!TryAcquireSRWLockExclusive(&registry_lock)) {
    if (GetTickCount64() >= until) return false;
    Sleep(1);
  }
  return true;
}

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
  ThreadSlot* s = FreeSlot();
  if (s == nullptr) {
    if (handle != nullptr) CloseHandle(handle);  // runs unnamed
    return nullptr;
  }
  s->in_use = true;
  s->traced = traced == Traced::kYes;
  s->sequence = next_sequence++;
  CopyName(s->name, name, name_size);
  s->tid = GetCurrentThreadId();
  s->handle = handle;
  s->stack_low = low;
  s->stack_high = high;
  TlsSetValue(slot_tls, s);
  return s;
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

std::size_t CaptureRegisteredThreads(CapturedThread* out, std::size_t room, int64_t wait_ns) {
  // Suspending a thread and reading its context do not depend on its help, so
  // no thread can fail to answer; only the registry is waited for. Each is
  // taken as it is asked, one at a time.
  static unsigned char copy[kCopiedStackBytes];
  const bool locked = TryAcquire(wait_ns);
  const auto ask = [](ThreadSlot& slot, std::size_t, CapturedThread& c) {
    if (slot.handle == nullptr) return;
    uintptr_t pcs[kMaxStackFrames + 1];
    const int depth = CaptureStackOfThread(slot.handle, slot.stack_high, copy, sizeof copy, pcs,
                                           kMaxStackFrames + 1);
    c.captured = depth > 0;
    c.first_exact = true;
    c.truncated = depth > kMaxStackFrames;
    c.depth = std::min(depth, kMaxStackFrames);
    std::memcpy(c.pcs, pcs, sizeof(uintptr_t) * static_cast<std::size_t>(c.depth));
  };
  const std::size_t total = thread_capture::CaptureTracedThreads<ThreadSlot>(
      [](auto visit) { ForEachSlot(visit); }, GetCurrentThreadId(), out, room, 1, ask,
      [](std::size_t, CapturedThread&) {});
  if (locked) ReleaseSRWLockExclusive(&registry_lock);
  return total;
}

void OnForkedChild(void (*)()) {}

void VisitOtherThreads(void (*visit)(const RegisteredThread& thread, void* data), void* data) {
  RegistryLock lock;
  const DWORD me = GetCurrentThreadId();
  ForEachSlot([&](const ThreadSlot& s) {
    if (!s.in_use || s.tid == me || s.handle == nullptr) return;
    visit({s.tid, s.handle, s.stack_high}, data);
  });
}

}  // namespace runner::platform

// The executable's thread-local-storage callback; the C runtime's TLS
// directory lists every pointer placed in these sections.
extern "C" __attribute__((section(".CRT$XLY"), used))
const PIMAGE_TLS_CALLBACK runner_thread_event_callback = runner::platform::OnThreadEvent;
