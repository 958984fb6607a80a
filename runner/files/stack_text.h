// Pieces shared by the text profiles: stacks as keys, and stacks as the lists
// of addresses that the profile readers take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace runner::profiles {

// Return addresses of a recorded event, innermost first.
using Stack = std::vector<uintptr_t>;

struct StackHash {
  std::size_t operator()(const Stack& stack) const noexcept;
};

uint64_t HashAddresses(const uintptr_t* pcs, int depth);

// Appends " @ 0x… 0x…". The readers take every address but the first as a
// return address and step it back into its call; the first they take as it
// stands, so it is written already stepped back, or a call at the end of a
// line would be charged to the next line.
void AppendStack(std::string& out, const uintptr_t* pcs, std::size_t depth);

// Finds `caller` (a return address the recording code was handed) in a fresh
// capture and returns the index it stands at, so that the recording machinery's
// own frames are cut off however the compiler arranged them; 0 when it is not
// there.
int FirstFrameAt(const uintptr_t* pcs, int depth, uintptr_t caller);

}  // namespace runner::profiles
