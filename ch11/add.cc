#include "ch11/add.h"

namespace ch11 {

int64_t add(int64_t a, int64_t b) {
  // Unsigned arithmetic wraps by definition, and converting back is modular, so
  // INT64_MAX + 1 is INT64_MIN without undefined behaviour.
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

}  // namespace ch11
