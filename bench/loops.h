// What the package's routines are compared with: the obvious C++ ways of doing
// the same work, written as Google Benchmark loops, and the physical floors,
// the least work that each job needs on this machine.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

namespace bench {

// Peers. Each follows the package's rules: a new text or builder per iteration,
// no reserve, every text built in full and kept from the optimiser.
void PeerAddDoNotOptimize(benchmark::State& state);   // c = add(a, b), result kept
void PeerAddOperandsOpaque(benchmark::State& state);  // a, b hidden too, as our loop does
void PeerAddPlainLoop(benchmark::State& state);       // a bare for loop, count in a register
void PlainAddLoop(int64_t n);
void PeerConcatToString(benchmark::State& state);       // str = str + std::to_string(j)
void PeerFmtSprintf(benchmark::State& state);           // str = fmt::sprintf("%s%d", str, j)
void PeerSnprintfIntoNewText(benchmark::State& state);  // snprintf straight into a sized text
void PeerBuilderToString(benchmark::State& state);      // builder += std::to_string(j)
void PeerBuilderToChars(benchmark::State& state);       // std::to_chars, then append
void PeerBuilderFormatTo(benchmark::State& state);      // fmt::format_to(back_inserter)
void PeerBuilderFormatInt(benchmark::State& state);     // fmt::format_int, then append

// Floors.
// Each step allocates a block of the new text's size, copies the text so far
// and the numeral into it and frees the old block: the concatenation and the
// formatted printing must do at least this.
void FloorFreshText(benchmark::State& state);
// Each numeral is converted straight into a raw buffer that doubles when full.
void FloorGrowingBuffer(benchmark::State& state);
// One pass of the add loop at its least: add's body where the call would be,
// the count in a register, the operands opaque. FloorAddLoop(n) runs n passes.
// The package's add is compiled on its own, and the fixtures link a different
// one in its place, so every loop that calls it pays a call and a return that
// this floor does not.
void FloorAdd(benchmark::State& state);
void FloorAddLoop(int64_t n);

// The bytes that one iteration of a fresh-text method must copy: the sum of the
// text's lengths after each step.
uint64_t FreshTextBytesCopied();

// Processor cycles per nanosecond, from a chain of dependent one-cycle adds
// timed by the clock. Used where the cycle counter cannot be read.
double CalibratedCyclesPerNs();

// Cycles that `n` passes of a loop take, read from the processor's cycle
// counter; a negative value when the counter cannot be opened (as in many
// virtual machines).
int64_t CountedCycles(void (*loop)(int64_t), int64_t n);

}  // namespace bench
