#include <sched.h>

#include <thread>

#include "runner/platform/processors.h"

namespace runner::platform {

int StartupProcessorCount() {
  // The affinity mask honours a restriction the process was started under
  // (taskset, cgroups cpusets); the machine's count is the fallback.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

}  // namespace runner::platform
