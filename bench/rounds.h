// Measuring: every row of the layout through our runner or Google Benchmark,
// one round at a time.
#pragma once

#include "bench/alloc_tally.h"
#include "bench/figures.h"

namespace bench {

// Our runner's default target, so that what is compared is what a user of the
// executable sees; Google Benchmark gets the same minimum time. Peers and
// floors are context rather than the subject, and half a second keeps a round
// near twenty seconds.
inline constexpr double kRoutineSeconds = 1.0;
inline constexpr double kPeerSeconds = 0.5;

// Measures what Google Benchmark's memory pass allocates of its own, to be
// taken off every later figure, then registers each routine and each loop
// under its key. Call once, after benchmark::Initialize.
void RegisterWithGoogleBenchmark(const Layout& layout);

// The allocations taken off Google Benchmark's memory figures.
Tally GoogleBenchmarkOwnAllocations();

// Measures every series once. Our runner goes first in even rounds and Google
// Benchmark in odd ones, so that neither always runs on a warmer machine.
// Exits with a message if either reports a failed measurement.
RoundRecord RunRound(const Layout& layout, int round);

}  // namespace bench
