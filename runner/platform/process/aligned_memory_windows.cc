#include <malloc.h>

#include "runner/platform/process/aligned_memory.h"

namespace runner::platform {

// The C runtime has no aligned_alloc: its aligned blocks come from
// _aligned_malloc and must go back through _aligned_free.
void* AlignedAllocate(std::size_t size, std::size_t align) noexcept {
  if (align < sizeof(void*)) align = sizeof(void*);
  return _aligned_malloc(size == 0 ? 1 : size, align);
}

void AlignedFree(void* p) noexcept { _aligned_free(p); }

}  // namespace runner::platform
