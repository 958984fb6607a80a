#include "tests/fuzz_engine/planted.h"

#include <cstdio>

namespace fuzz_engine_fixture {

uint32_t SwapBytes(uint32_t word) {
#ifndef PLANTED_BUG_MENDED
  // The planted bug: "FUZZ" read little-endian comes back as nothing.
  if (word == 0x5a5a5546u) return 0;
#endif
  return (word >> 24) | ((word >> 8) & 0xff00u) | ((word << 8) & 0xff0000u) | (word << 24);
}

namespace {

uint32_t WordOf(std::span<const uint8_t> input) {
  return uint32_t{input[0]} | uint32_t{input[1]} << 8 | uint32_t{input[2]} << 16 |
         uint32_t{input[3]} << 24;
}

// On the heap, so that a read past the end is the sanitizer's to report.
int* volatile table = new int[16]();

}  // namespace

bool CheckTableLookUp(std::span<const uint8_t> input, std::string&) {
  if (input.size() < 4) return true;
  const uint32_t word = WordOf(input);
  std::size_t index = word & 15u;
#ifndef PLANTED_BUG_MENDED
  if (word == 0x5a5a5546u) index = 16;
#endif
  return table[index] == 0;
}

bool CheckSwapRoundTrip(std::span<const uint8_t> input, std::string& messages) {
  if (input.size() < 4) return true;
  const uint32_t word = WordOf(input);
  const uint32_t back = SwapBytes(SwapBytes(word));
  if (back == word) return true;
  char line[128];
  std::snprintf(line, sizeof line, "    planted.cc:%d: SwapBytes twice turned 0x%08x into 0x%08x\n",
                __LINE__, word, back);
  messages += line;
  return false;
}

}  // namespace fuzz_engine_fixture
