#include "runner/crash/timeout.h"

#include <chrono>
#include <vector>

#include "runner/crash/abort_report.h"
#include "runner/crash/process_end.h"
#include "runner/crash/reporter.h"
#include "runner/exit_status.h"
#include "runner/platform/fault/stack_trace.h"
#include "runner/platform/fault/thread_registry.h"
#include "runner/platform/process/raw_io.h"

namespace runner {
namespace {

// A thread busy in a system call answers at once; one that does not answer in
// this time is reported without its stack rather than holding up the end.
constexpr int64_t kThreadAnswerNs = 2'000'000'000;

[[noreturn]] void Expire(const std::string& text_form, const std::function<void()>& finish_files) {
  // A routine that aborted first is being reported; that report ends the process.
  if (!crash::ClaimProcessEnd(crash::EndReason::kTimeout).won) platform::ParkForever();
  if (finish_files) finish_files();
  platform::WriteStandardError(TimeoutPanicLine(text_form));
  std::vector<ThreadTrace> traces;
  for (platform::ThreadSnapshot& s : platform::CaptureRegisteredThreads(kThreadAnswerNs)) {
    ThreadTrace t;
    t.name = std::move(s.name);
    t.available = s.captured;
    if (s.captured) t.frames = platform::SymbolizeStack(s.stack);
    t.truncated = s.stack.truncated;
    traces.push_back(std::move(t));
  }
  platform::WriteStandardError(TimeoutTraces(traces));
  crash::EndProcess(kExitCrash);
}

}  // namespace

void Timeout::Arm(int64_t duration_ns, std::string text_form, std::function<void()> finish_files) {
  Disarm();
  if (duration_ns <= 0) return;
  disarmed_ = false;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point now = Clock::now();
  // A limit beyond what the clock can hold never expires.
  const bool endless =
      duration_ns > std::chrono::nanoseconds(Clock::time_point::max() - now).count();
  const Clock::time_point deadline =
      endless ? Clock::time_point::max() : now + std::chrono::nanoseconds(duration_ns);
  thread_ = platform::StartRunnerThread(
      "timer", platform::Traced::kYes,
      [this, endless, deadline, text = std::move(text_form), finish = std::move(finish_files)] {
        std::unique_lock lock(mutex_);
        const auto disarmed = [this] { return disarmed_; };
        if (endless) {
          changed_.wait(lock, disarmed);
          return;
        }
        if (changed_.wait_until(lock, deadline, disarmed)) return;
        lock.unlock();
        Expire(text, finish);
      });
}

void Timeout::Disarm() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    disarmed_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

}  // namespace runner
