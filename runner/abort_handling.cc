#include "runner/abort_handling.h"

#include <atomic>

#include "runner/abort_report.h"
#include "runner/platform/fatal_signals.h"

namespace runner {
namespace {

std::atomic<const RunningRoutine*> running{nullptr};

void ReportAbort(const platform::AbortEvent& event) {
  const RunningRoutine* routine = running.load(std::memory_order_acquire);
  // The test's line goes out before the slow part, symbolizing, so it is seen
  // even if that fails.
  if (routine != nullptr) {
    std::string lines = routine->FailureLines();
    if (!lines.empty()) platform::WriteStandardOutput(lines);
  }
  ThreadTrace thread;
  // The thread that runs a routine is named for it; a benchmark runs on main.
  thread.name = routine != nullptr && routine->thread_id() == event.thread_id
                    ? std::string(routine->name())
                    : event.thread_name;
  thread.state = "aborted";
  thread.frames = platform::AbortFrames(event);
  thread.truncated = event.stack.truncated;
  platform::WriteStandardError(AbortReport(event.error, thread));
}

}  // namespace

void InstallAbortHandling() {
  platform::InstallFatalHandlers("main", ReportAbort, kAbortExitStatus);
}

RunningRoutine::RunningRoutine(std::string_view name, std::function<std::string()> failure_lines)
    : name_(name),
      failure_lines_(std::move(failure_lines)),
      thread_id_(platform::CurrentThreadId()),
      previous_(running.exchange(this, std::memory_order_acq_rel)) {}

RunningRoutine::~RunningRoutine() { running.store(previous_, std::memory_order_release); }

}  // namespace runner
