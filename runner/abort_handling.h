// What the user sees when a routine aborts: for a test, its result line and
// collected messages on standard output; then the crash report on standard
// error; no summary line; status 2.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace runner {

// Installs the handlers of fatal signals and uncaught exceptions and registers
// the calling thread as "main". Call once at start-up, on the main thread,
// before any routine runs; later calls do nothing.
void InstallAbortHandling();

// Tells the abort handling which routine runs, while the object lives. Make it
// on the thread that calls the routine, just before the call.
class RunningRoutine {
 public:
  // `failure_lines`, when set, forms what standard output shows for the routine
  // if it aborts: a test's result line and its collected messages.
  RunningRoutine(std::string_view name, std::function<std::string()> failure_lines);
  ~RunningRoutine();
  RunningRoutine(const RunningRoutine&) = delete;
  RunningRoutine& operator=(const RunningRoutine&) = delete;

  std::string_view name() const { return name_; }
  uint64_t thread_id() const { return thread_id_; }
  std::string FailureLines() const { return failure_lines_ ? failure_lines_() : std::string(); }

 private:
  std::string_view name_;
  std::function<std::string()> failure_lines_;
  uint64_t thread_id_;
  const RunningRoutine* previous_;
};

}  // namespace runner
