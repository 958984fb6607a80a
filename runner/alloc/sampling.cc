#include "runner/alloc/sampling.h"

namespace runner::alloc::internal {

// A new thread starts at zero, so its first allocation looks at whether
// sampling is on.
constinit thread_local int64_t bytes_until_sample = 0;
// Alone on its line: every delete reads it, and it changes only when a sampled
// allocation is recorded or freed.
alignas(64) std::atomic<uint64_t> live_samples{0};

}  // namespace runner::alloc::internal
