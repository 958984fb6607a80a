// The command line as the runner reads it: UTF-8 text, byte for byte what a
// Linux user typing the same characters passes, on every system.
#pragma once

#include <string>
#include <vector>

namespace runner::platform {

// The program as typed, then each argument. `argc` and `argv` are the entry's;
// a system that hands the entry another encoding reads its own instead.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

}  // namespace runner::platform
