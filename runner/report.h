// Forms the lines of the report. Pure functions from values to text; writing
// them is the caller's business.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace runner {

// The part of a source path after its last "/" (or, failing that, its last
// "\"); "???" when there is no file name.
std::string_view SourceBaseName(std::string_view path);

// A failure message as the report shows it: four blanks, "file:line: ", the
// message's lines with continuation lines indented by eight blanks, a newline.
// A trailing newline of the message is dropped; line 0 is shown as 1.
std::string DecorateMessage(std::string_view file, uint32_t line, std::string_view message);

std::string RunLine(std::string_view test);       // "=== RUN   name\n"
std::string ContinueLine(std::string_view test);  // "=== CONT  name\n"
// "--- STATUS: name (1.23s)\n"
std::string TestResultLine(std::string_view status, std::string_view test, int64_t elapsed_ns);

inline constexpr std::string_view kPassLine = "PASS\n";
inline constexpr std::string_view kFailLine = "FAIL\n";
inline constexpr std::string_view kNoTestsWarning = "testing: warning: no tests to run\n";

}  // namespace runner
