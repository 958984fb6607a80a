// The process CPU-time sampling timer behind the CPU profile: a periodic signal
// that interrupts whichever of our threads is using the processor, and a capture
// of that thread's program counters taken inside the signal handler.
#pragma once

#include <cstdint>
#include <string>

namespace runner::platform {

// Receives one sample, inside the signal handler: `pcs[0]` is the exact
// interrupted counter, the rest are return addresses, innermost first. It must
// neither allocate nor lock.
using ProfileSampleSink = void (*)(const uintptr_t* pcs, int depth);

// Starts sampling at `hz` samples per second of CPU time used by the process.
// Returns false and sets `error` (the system's reason) when it cannot start.
bool StartProfileTimer(int hz, ProfileSampleSink sink, std::string& error);

// Stops the timer. A signal already on its way is still delivered, and the
// handler stays installed so that it cannot end the process; the sink must
// drop samples that arrive after this.
void StopProfileTimer();

}  // namespace runner::platform
