#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <bit>
#include <cstdio>
#include <thread>

#include "runner/platform/process/processors.h"

namespace runner::platform {
namespace {

// The C runtime starts standard output and standard error in text mode, which
// writes "\r\n" for every "\n"; the report must be the same bytes on every
// system. This object file is linked into every executable that runs the
// runner (the entry reads the start-up processor count), so its static
// initialisation is the earliest point that is sure to run.
[[maybe_unused]] const bool binary_standard_streams = [] {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  return true;
}();

struct StartupMask {
  bool valid = false;
  DWORD_PTR mask = 0;
};

const StartupMask& TheStartupMask() {
  static const StartupMask mask = [] {
    StartupMask m;
    DWORD_PTR system_mask = 0;
    m.valid =
        GetProcessAffinityMask(GetCurrentProcess(), &m.mask, &system_mask) != 0 && m.mask != 0;
    return m;
  }();
  return mask;
}

}  // namespace

int StartupProcessorCount() {
  // The process's affinity honours a restriction it was started under
  // (`start /affinity`, a job object); the machine's count is the fallback.
  const StartupMask& m = TheStartupMask();
  if (m.valid) return std::popcount(static_cast<unsigned long long>(m.mask));
  unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

void ApplyProcessorCount(int64_t count) {
  const StartupMask& m = TheStartupMask();
  if (!m.valid) return;
  DWORD_PTR mask = 0;
  int taken = 0;
  for (int cpu = 0; cpu < static_cast<int>(sizeof(DWORD_PTR) * 8) && taken < count; ++cpu) {
    const DWORD_PTR bit = static_cast<DWORD_PTR>(1) << cpu;
    if ((m.mask & bit) != 0) {
      mask |= bit;
      ++taken;
    }
  }
  // The process's mask bounds every thread it has and every one it starts.
  // Best effort: a refused bound leaves the process as it was, and the count
  // is still held and reported.
  SetProcessAffinityMask(GetCurrentProcess(), mask);
}

}  // namespace runner::platform
