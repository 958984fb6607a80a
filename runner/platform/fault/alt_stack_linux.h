// The alternate signal stack each registered thread runs its fault handlers
// on, so that even a stack overflow is reported (Linux). Internal to the
// thread registry.
#pragma once

#include <signal.h>

#include <cstddef>

namespace runner::platform::registry_linux {

struct AltStack {
  void* mapping = nullptr;
  std::size_t mapping_size = 0;
  stack_t previous{};
};

// Gives the calling thread an alternate stack of kAltStackSize, with a guard
// page below it; leaves `alt` empty when none could be had.
void MapAltStack(AltStack& alt);

// Puts back the stack the thread had before and keeps the mapping for the
// next thread (or gives it back when enough are kept).
void UnmapAltStack(AltStack& alt);

}  // namespace runner::platform::registry_linux
