/*
 * Takes aligned blocks from posix_memalign, which plain free can release.
 */
#include <cstdlib>

#include "runner/platform/process/aligned_memory.h"

namespace runner::platform {

void* AlignedAllocate(std::size_t size, std::size_t align) noexcept {
  // posix_memalign refuses alignments below pointer size, so 4 becomes 8 on 64-bit.
  if (align < sizeof(void*)) align = sizeof(void*);
  void* p = nullptr;
  return posix_memalign(&p, align, size) == 0 ? p : nullptr;
}

void AlignedFree(void* p) noexcept { std::free(p); }

}  // namespace runner::platform
