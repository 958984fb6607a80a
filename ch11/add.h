// Package ch11: integer addition.
#pragma once

#include <cstdint>

namespace ch11 {

// Steps in one iteration of each text-building benchmark: the numerals 0 to 9999.
inline constexpr int64_t numbers = 10000;

// The two's-complement sum of a and b; wraps on overflow.
int64_t add(int64_t a, int64_t b);

}  // namespace ch11
