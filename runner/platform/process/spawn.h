// Starting another process and waiting for it: the fuzzing engine's parent
// runs its worker this way. Linux only; a build without the engine needs none
// of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace runner::platform {

// This process's own arguments, as it was started (the program first).
std::vector<std::string> OwnArguments();

// A path that starts this process's executable again, however it was found
// when this process started (a relative path, a search of PATH).
std::string OwnExecutablePath();

struct ChildOutcome {
  bool started = false;    // false: `error` says why, nothing ran
  bool exited = false;     // ended by itself: `status` is its exit status
  int status = 0;          // the exit status, or the signal that ended it
  bool timed_out = false;  // still running at the deadline, so it was killed
  std::string error;
};

// Runs `program` with `argv` (argv[0] included), this process's environment plus
// `extra_environment`
// ("NAME=value" each), standard input from /dev/null and standard output and
// error both written to `output_path` (created afresh), and waits for it to
// end. A child still running after `timeout_ms` (negative: never) is killed.
ChildOutcome RunChildProcess(const std::string& program, const std::vector<std::string>& argv,
                             const std::vector<std::string>& extra_environment,
                             const std::string& output_path, int64_t timeout_ms);

// Puts back the system's default action for the signals that the runner's
// fault capture handles, so that an engine running in this process can take
// them: it installs its own only where it finds none.
void RestoreDefaultFaultSignals();

}  // namespace runner::platform
