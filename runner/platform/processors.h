// How many processors may run the process's code at the same time.
#pragma once

namespace runner::platform {

// The logical processors this process may use, read once at start-up; at least 1.
int StartupProcessorCount();

}  // namespace runner::platform
