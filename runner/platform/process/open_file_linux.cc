#include "runner/platform/process/open_file.h"

namespace runner::platform {

// "e" opens with O_CLOEXEC, in the same call, so no other thread that starts a
// process in between can hand the descriptor down.
std::FILE* CreateOutputFile(const std::string& path) { return std::fopen(path.c_str(), "wbe"); }

}  // namespace runner::platform
