// Runs an executable with arguments and captures what it wrote and how it ended.
#pragma once

#include <string>
#include <vector>

namespace e2e {

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal number
};

// Runs `program` with `args` (argv[0] is `program`). The launcher named by the
// environment variable CH11_E2E_LAUNCHER, when set, is put in front, so the same
// cases can run an executable built for another system under an emulator.
Outcome RunProgram(const std::string& program, const std::vector<std::string>& args);

// Replaces each test duration "(1.23s)" by "(D.DDs)", the only figure of a test
// line that changes from run to run.
std::string MaskDurations(const std::string& text);

}  // namespace e2e
