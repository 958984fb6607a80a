// The time-out's capture of every traced thread, as every system does it: the
// threads newest first (the running test's first), each system's way of taking
// another thread's stack, the caller's own stack last. Internal to the thread
// registries (thread_capture_linux.cc, thread_registry_windows.cc).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "runner/platform/fault/thread_registry.h"

namespace runner::platform::thread_capture {

// Copies a registered thread's name into a capture's (kThreadNameSize bytes).
void CopyThreadName(char* out, const char* name);

// The calling thread's own stack into `c`, under `name`.
void CaptureCallingThread(CapturedThread& c, const char* name);

// Fills `out` (room for `room`, at least 1) as CaptureRegisteredThreads says,
// over a registry the caller holds. `Slot` has the fields in_use, traced,
// sequence, name and tid; `for_each(visit)` visits every slot; `me` is the
// caller's tid. The other threads are taken in rounds of up to `at_once`:
// `ask(slot, i, c)` starts taking the i-th of a round into `c` (whose name is
// set), `collect(i, c)` finishes it, after every thread of the round was
// asked. Returns how many threads there are to trace.
template <typename Slot, typename ForEach, typename Id, typename Ask, typename Collect>
std::size_t CaptureTracedThreads(ForEach for_each, Id me, CapturedThread* out, std::size_t room,
                                 std::size_t at_once, Ask ask, Collect collect) {
  Slot* own = nullptr;
  std::size_t total = 0;
  for_each([&](Slot& s) {
    if (!s.in_use || !s.traced) return;
    ++total;
    if (s.tid == me) own = &s;
  });
  const std::size_t others_room = own != nullptr ? room - 1 : room;
  std::size_t filled = 0;
  uint64_t below = UINT64_MAX;
  while (filled < others_room) {
    std::size_t round = 0;
    for (; round < at_once && filled + round < others_room; ++round) {
      // The newest traced thread but the caller registered before `below`.
      Slot* slot = nullptr;
      for_each([&](Slot& s) {
        if (!s.in_use || !s.traced || s.tid == me || s.sequence >= below) return;
        if (slot == nullptr || s.sequence > slot->sequence) slot = &s;
      });
      if (slot == nullptr) break;
      below = slot->sequence;
      CapturedThread& c = out[filled + round];
      c = CapturedThread{};
      CopyThreadName(c.name, slot->name);
      ask(*slot, round, c);
    }
    for (std::size_t i = 0; i < round; ++i) collect(i, out[filled + i]);
    filled += round;
    if (round == 0) break;
  }
  if (own != nullptr && room > 0) CaptureCallingThread(out[filled++], own->name);
  return std::max(total, filled);
}

}  // namespace runner::platform::thread_capture
