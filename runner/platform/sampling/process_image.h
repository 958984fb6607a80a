// What a profile needs to know about the running process so that a reader can
// turn its addresses into names: the memory map, in the text form that the
// profile tools read, and a name for the process.
#pragma once

#include <cstdint>
#include <string>

namespace runner::platform {

// Each mapped file with its address range, offset and path, one per line.
std::string MemoryMapText();

// The executable's base name.
std::string ProcessName();

int64_t ProcessId();

}  // namespace runner::platform
