// The code under test of the engine's fixture: a byte swap with one wrong
// answer, for a 32-bit word that no seed holds, which only a search guided by
// coverage finds in reasonable time. Built with PLANTED_BUG_MENDED defined,
// the swap is right everywhere.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace fuzz_engine_fixture {

uint32_t SwapBytes(uint32_t word);

// The fuzz target's check: the first four bytes, read as a little-endian word,
// swapped twice come back unchanged. Shorter inputs pass. On failure,
// `messages` holds the failing test's decorated lines.
bool CheckSwapRoundTrip(std::span<const uint8_t> input, std::string& messages);

// A check whose planted bug is a fault rather than a wrong answer: the word
// picks an entry of a table, and the same word reads past its end.
bool CheckTableLookUp(std::span<const uint8_t> input, std::string& messages);

}  // namespace fuzz_engine_fixture
