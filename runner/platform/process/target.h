// The system and processor architecture this executable was built for, as the
// benchmark header names them.
#pragma once

#include <string_view>

namespace runner::platform {

#if defined(_WIN32)
inline constexpr std::string_view kOsName = "windows";
#elif defined(__linux__)
inline constexpr std::string_view kOsName = "linux";
#else
#error "unsupported operating system"
#endif

#if defined(__x86_64__) || defined(_M_X64)
inline constexpr std::string_view kArchName = "amd64";
#else
#error "unsupported processor architecture"
#endif

}  // namespace runner::platform
