// Replaces the C allocator's entry points in this executable and forwards each
// to the C library's own implementation after counting it. The C library calls
// into these too, so frees and reallocations of blocks made anywhere in the
// process land in the same heap.
#include "bench/alloc_tally.h"

#include <errno.h>
#include <malloc.h>
#include <stdlib.h>

#include <cstddef>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t align, size_t size);
void __libc_free(void* p);
}

namespace bench {
namespace {

// Plain per-thread counters: one owner writes them, and a read from the same
// thread needs no ordering. Zero-initialised before any code runs, so the
// allocations of start-up are safe to count.
constinit thread_local Tally tally;

inline void Count(size_t bytes) {
  tally.allocations++;
  tally.bytes += bytes;
}

}  // namespace

Tally ThreadTally() { return tally; }

}  // namespace bench

extern "C" {

void* malloc(size_t size) noexcept {
  bench::Count(size);
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept {
  bench::Count(count * size);
  return __libc_calloc(count, size);
}

void* realloc(void* p, size_t size) noexcept {
  bench::Count(size);
  return __libc_realloc(p, size);
}

void free(void* p) noexcept { __libc_free(p); }

void* aligned_alloc(size_t align, size_t size) noexcept {
  bench::Count(size);
  return __libc_memalign(align, size);
}

void* memalign(size_t align, size_t size) noexcept {
  bench::Count(size);
  return __libc_memalign(align, size);
}

int posix_memalign(void** out, size_t align, size_t size) noexcept {
  if (align < sizeof(void*) || (align & (align - 1)) != 0) return EINVAL;
  bench::Count(size);
  void* p = __libc_memalign(align, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

}  // extern "C"
