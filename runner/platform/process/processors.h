// How many processors may run the process's code at the same time.
#pragma once

#include <cstdint>

namespace runner::platform {

// The logical processors this process may use, read once at start-up; at least 1.
int StartupProcessorCount();

// Bounds the calling thread, and the threads it starts from now on, to `count`
// of the processors it was allowed at start-up (all of them when `count` is
// larger). Holding the count is what the report needs; the bound makes it true.
void ApplyProcessorCount(int64_t count);

}  // namespace runner::platform
