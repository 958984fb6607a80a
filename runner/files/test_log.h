// The test-action log: a line-oriented text file of what the code under test
// asked of its environment. It opens with a header line naming the format and
// its version; each request would follow as one line, "<action> <argument>";
// the line "end" closes a log that was completed. The package asks nothing of
// its environment, so a complete log is the header and the end line.
#pragma once

#include <string_view>

namespace runner::profiles {

inline constexpr std::string_view kTestLogHeader = "test-action log v1\n";
inline constexpr std::string_view kTestLogEnd = "end\n";

}  // namespace runner::profiles
