// What the processor says about itself.
#pragma once

#include <string>

namespace runner::platform {

// The processor's brand string (48 bytes from the processor itself), leading
// blanks removed and cut at the first zero byte; empty when it gives none.
std::string CpuBrand();

}  // namespace runner::platform
