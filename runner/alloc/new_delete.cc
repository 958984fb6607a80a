// Every form of the global operator new and delete, replaced so that the runner
// can count allocations and sample them for the allocation profile. Kept in a
// file of its own, compiled into each executable directly, so the replacement
// always wins the link and is never inlined into a caller: each operator hands
// the sampler its own return address, where a recorded stack begins.
#include <cstdlib>
#include <new>

#include "runner/alloc/counters.h"
#include "runner/alloc/sampling.h"
#include "runner/platform/process/aligned_memory.h"

namespace {

void* Allocate(std::size_t size, uintptr_t caller) {
  if (size == 0) size = 1;
  for (;;) {
    if (void* p = std::malloc(size)) {
      runner::alloc::CountAllocation(size);
      runner::alloc::SampleAllocation(p, size, caller);
      return p;
    }
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* AllocateAligned(std::size_t size, std::align_val_t align, uintptr_t caller) {
  if (size == 0) size = 1;
  for (;;) {
    if (void* p = runner::platform::AlignedAllocate(size, static_cast<std::size_t>(align))) {
      runner::alloc::CountAllocation(size);
      runner::alloc::SampleAllocation(p, size, caller);
      return p;
    }
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

template <typename F>
void* NoThrow(F allocate) noexcept {
  try {
    return allocate();
  } catch (...) {
    return nullptr;
  }
}

void Free(void* p) {
  runner::alloc::NoteFree(p);
  std::free(p);
}

void FreeAligned(void* p) {
  runner::alloc::NoteFree(p);
  runner::platform::AlignedFree(p);
}

// Where the operator was called from; it must be read in the operator's own
// frame, not in a helper's or a lambda's.
#define CALLER reinterpret_cast<uintptr_t>(__builtin_return_address(0))

}  // namespace

void* operator new(std::size_t size) { return Allocate(size, CALLER); }
void* operator new[](std::size_t size) { return Allocate(size, CALLER); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  const uintptr_t caller = CALLER;
  return NoThrow([&] { return Allocate(size, caller); });
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  const uintptr_t caller = CALLER;
  return NoThrow([&] { return Allocate(size, caller); });
}
void* operator new(std::size_t size, std::align_val_t align) {
  return AllocateAligned(size, align, CALLER);
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return AllocateAligned(size, align, CALLER);
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  const uintptr_t caller = CALLER;
  return NoThrow([&] { return AllocateAligned(size, align, caller); });
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  const uintptr_t caller = CALLER;
  return NoThrow([&] { return AllocateAligned(size, align, caller); });
}

void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }
void operator delete(void* p, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { FreeAligned(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  FreeAligned(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { FreeAligned(p); }
