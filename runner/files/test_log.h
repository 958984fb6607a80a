// The test-action log: a line-oriented text file of what the code under test
// asked of its environment. It opens with a header line naming the format and
// its version; each request would follow as one line, "<action> <argument>";
// the line "end" closes a log that was completed. The package asks nothing of
// its environment, so a complete log is the header and the end line.
#pragma once

#include <cstdio>
#include <string_view>

namespace runner::profiles {

inline constexpr std::string_view kTestLogHeader = "test-action log v1\n";
inline constexpr std::string_view kTestLogEnd = "end\n";

// Starts the log in `log`, which stays the caller's: the header goes out at
// once, so a run that aborts leaves a log that says what it is and, by its
// missing end line, that the run did not finish.
void StartTestLog(std::FILE* log);
// Writes the end line and flushes; the log is then stopped. Returns the error
// number of the first write or flush that failed since the start, or 0.
int StopTestLog();

}  // namespace runner::profiles
