// The CPU profile: 100 samples per second of process CPU time, each the stack of
// the thread that was running, written in the legacy binary CPU-profile format
// (header words, one record per distinct stack, a trailer, then the memory map).
#pragma once

#include <optional>
#include <string>

namespace runner::profiles {

inline constexpr int kCpuSamplesPerSecond = 100;

// Starts sampling; returns the system's reason when it cannot. One profile at a
// time per process.
std::optional<std::string> StartCpuProfile();

// Stops sampling and returns the whole file's bytes. Empty when no profile was
// started.
std::string StopCpuProfile();

}  // namespace runner::profiles
