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

// How a run is started, for the cases that take its surroundings away.
struct Launch {
  enum class Output {
    kPipe,        // captured, as RunProgram does
    kClosed,      // the descriptor is not open at all
    kFullDevice,  // /dev/full: every write fails for want of space
    kBrokenPipe,  // a pipe whose reader is gone before the program starts
  };
  Output output = Output::kPipe;
  // The program runs as the same user, but without the capabilities that let a
  // privileged user pass over file permissions, so that a file's mode bits hold
  // for it as they do for any user. Unlike switching to another user, it keeps
  // whatever the caller can reach, such as an executable in a private directory.
  // Under Wine the server makes the files, so it must run without them too.
  bool permissions_hold = false;
  std::vector<std::string> environment;  // NAME=VALUE entries added to ours
  // Through the Windows launcher even with the pipe, which reads "{U+XXXX}" in
  // an argument as that UTF-16 code unit (an unpaired surrogate, say).
  bool code_units = false;
};
// `out` stays empty unless standard output is the pipe. A build that defines
// CH11_E2E_OUTPUT_LAUNCHER, the path of tests/faults/windows_launcher.cc's
// program, has that program take standard output away from a Windows one.
Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                   const Launch& launch);

// Replaces each test duration "(1.23s)" by "(D.DDs)", the only figure of a test
// line that changes from run to run.
std::string MaskDurations(const std::string& text);

}  // namespace e2e
