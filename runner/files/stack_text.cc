/*
 * Turns captured stacks into hash keys and address text, and finds where the recorder's own frames
 * end.
 */
#include "runner/files/stack_text.h"

#include <fmt/format.h>

#include <iterator>

namespace runner::profiles {

uint64_t HashAddresses(const uintptr_t* pcs, int depth) {
  uint64_t h = 0xcbf29ce484222325ULL ^ static_cast<uint64_t>(depth);
  for (int i = 0; i < depth; ++i) {
    h ^= pcs[i];
    h *= 0x100000001b3ULL;
    // Multiplying carries bits only upward; this folds high bits into the low ones that `hash %
    // 4096` picks a bucket by.
    h ^= h >> 29;
  }
  return h;
}

std::size_t StackHash::operator()(const Stack& stack) const noexcept {
  return static_cast<std::size_t>(HashAddresses(stack.data(), static_cast<int>(stack.size())));
}

void AppendStack(std::string& out, const uintptr_t* pcs, std::size_t depth) {
  out += " @";
  for (std::size_t i = 0; i < depth; ++i) {
    // A zero first address stays 0, as subtracting would wrap; 0x401005 is written as 0x401004.
    const uintptr_t pc = i == 0 && pcs[i] != 0 ? pcs[i] - 1 : pcs[i];
    fmt::format_to(std::back_inserter(out), " {:#x}", pc);
  }
}

int FirstFrameAt(const uintptr_t* pcs, int depth, uintptr_t caller) {
  for (int i = 0; i < depth; ++i) {
    if (pcs[i] == caller) return i;
  }
  return 0;
}

}  // namespace runner::profiles
