#include "runner/platform/process/command_line.h"

namespace runner::platform {

// The bytes the user's shell passed are the text.
std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + (argc > 0 ? argc : 0));
}

}  // namespace runner::platform
