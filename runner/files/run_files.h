// The files a run writes on request: the test-action log, the CPU profile, the
// execution trace, and the allocation, blocking and lock-contention profiles.
// They are set up before the tests start and finished once, after the summary
// line or when the time limit expires. What goes into the log and the profiles
// comes from the run's hooks (Hooks, runner/run.h), handed down as FileHooks;
// an option whose hook is null makes no file. The trace is the runner's own.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "runner/cli/options.h"
#include "runner/report/output.h"

namespace runner {

// The run's hooks that the files draw on, as runner::Hooks (runner/run.h)
// describes each; a null one is not offered.
struct FileHooks {
  std::optional<std::string> (*start_cpu_profile)() = nullptr;
  std::string (*stop_cpu_profile)() = nullptr;
  void (*start_test_log)(std::FILE* log) = nullptr;
  int (*stop_test_log)() = nullptr;
  std::string (*profile_text)(std::string_view name) = nullptr;
};

// A file as the run opened it: the path as used (after -test.outputdir) and the
// value the option was given, which the end-of-run complaints name.
struct RunFile {
  std::string path;
  std::string as_typed;
  std::FILE* stream = nullptr;
  int error = 0;  // the first failed write's error number
};

class RunFiles {
 public:
  RunFiles(const Options& options, FileHooks hooks);
  ~RunFiles();
  RunFiles(const RunFiles&) = delete;
  RunFiles& operator=(const RunFiles&) = delete;

  // Sets up the profiles, checks -test.coverprofile and opens the test log, in
  // that order. A file that cannot be set up but lets the run go on is
  // complained about on `err`, and the rest of the set-up is skipped. Returns
  // the complaint that must end the process (with status 2), if any.
  std::optional<std::string> Start(Output& err);

  // Completes and closes the test log, stops the CPU profile and the trace, and
  // writes the allocation, blocking and lock-contention profiles, each only when
  // asked for. Stops at the first failure, complains on `err` and returns false.
  // Runs once; later calls return true and do nothing.
  bool Finish(Output& err);

 private:
  bool FinishLocked(Output& err);
  bool StartProfiling(Output& err);

  bool CpuProfileOffered() const;
  bool TestLogOffered() const;

  const Options& options_;
  const FileHooks hooks_;
  RunFile test_log_;
  RunFile cpu_profile_;
  RunFile trace_;
  std::mutex mutex_;
  bool finished_ = false;
};

// The standard profile_text hook: the runner's recorders of allocations
// ("allocs"), blocking ("block") and lock contention ("mutex"); empty for any
// other name.
std::string StandardProfileText(std::string_view name);

}  // namespace runner
