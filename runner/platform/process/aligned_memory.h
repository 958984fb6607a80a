// Over-aligned heap memory, for the aligned forms of operator new and delete.
// Some systems need a matching free for aligned blocks, hence the pair.
#pragma once

#include <cstddef>

namespace runner::platform {

// Returns nullptr when out of memory. `align` is a power of two.
void* AlignedAllocate(std::size_t size, std::size_t align) noexcept;
void AlignedFree(void* p) noexcept;

}  // namespace runner::platform
