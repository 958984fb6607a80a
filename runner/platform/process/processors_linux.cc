#include <sched.h>

#include <thread>

#include "runner/platform/process/processors.h"

namespace runner::platform {
namespace {

struct StartupMask {
  bool valid = false;
  cpu_set_t set;
};

const StartupMask& TheStartupMask() {
  static const StartupMask mask = [] {
    StartupMask m;
    CPU_ZERO(&m.set);
    m.valid = sched_getaffinity(0, sizeof m.set, &m.set) == 0 && CPU_COUNT(&m.set) > 0;
    return m;
  }();
  return mask;
}

}  // namespace

int StartupProcessorCount() {
  // The affinity mask honours a restriction the process was started under
  // (taskset, cgroup cpusets); the machine's count is the fallback.
  const StartupMask& m = TheStartupMask();
  if (m.valid) return CPU_COUNT(&m.set);
  unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

void ApplyProcessorCount(int64_t count) {
  const StartupMask& m = TheStartupMask();
  if (!m.valid) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  int taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
    if (CPU_ISSET(cpu, &m.set)) {
      CPU_SET(cpu, &set);
      ++taken;
    }
  }
  // A bound the process already has is not set again: every run sets the
  // count once, and nearly always to the startup one.
  static cpu_set_t applied = m.set;
  if (CPU_EQUAL(&set, &applied)) return;
  // Best effort: a refused bound leaves the process as it was, and the count
  // is still held and reported.
  if (sched_setaffinity(0, sizeof set, &set) == 0) applied = set;
}

}  // namespace runner::platform
