// Every form of the global operator new and delete, replaced so that the runner
// can count allocations. Kept in a file of its own, compiled into each executable
// directly, so the replacement always wins the link and is never inlined into a caller.
#include <cstdlib>
#include <new>

#include "runner/alloc/counters.h"
#include "runner/platform/aligned_memory.h"

namespace {

void* Allocate(std::size_t size) {
  if (size == 0) size = 1;
  for (;;) {
    if (void* p = std::malloc(size)) {
      runner::alloc::CountAllocation(size);
      return p;
    }
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* AllocateAligned(std::size_t size, std::align_val_t align) {
  if (size == 0) size = 1;
  for (;;) {
    if (void* p = runner::platform::AlignedAllocate(size, static_cast<std::size_t>(align))) {
      runner::alloc::CountAllocation(size);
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

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return NoThrow([&] { return Allocate(size); });
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return NoThrow([&] { return Allocate(size); });
}
void* operator new(std::size_t size, std::align_val_t align) {
  return AllocateAligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return AllocateAligned(size, align);
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return NoThrow([&] { return AllocateAligned(size, align); });
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return NoThrow([&] { return AllocateAligned(size, align); });
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { runner::platform::AlignedFree(p); }
void operator delete[](void* p, std::align_val_t) noexcept { runner::platform::AlignedFree(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  runner::platform::AlignedFree(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  runner::platform::AlignedFree(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  runner::platform::AlignedFree(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  runner::platform::AlignedFree(p);
}
