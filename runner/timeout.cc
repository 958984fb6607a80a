#include "runner/timeout.h"

#include <chrono>
#include <vector>

#include "runner/abort_report.h"
#include "runner/platform/fatal_signals.h"
#include "runner/platform/stack_trace.h"

namespace runner {
namespace {

// A thread busy in a system call answers at once; one that does not answer in
// this time is reported without its stack rather than holding up the end.
constexpr int64_t kThreadAnswerNs = 2'000'000'000;

[[noreturn]] void Expire(const std::string& text_form, const std::function<void()>& finish_files) {
  // A routine that aborted first is being reported; that report ends the process.
  if (!platform::ClaimProcessEnd()) platform::ParkThread();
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
  platform::EndProcess(kAbortExitStatus);
}

}  // namespace

void Timeout::Arm(int64_t duration_ns, std::string text_form, std::function<void()> finish_files) {
  Disarm();
  if (duration_ns <= 0) return;
  disarmed_ = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(duration_ns);
  thread_ = std::thread([this, deadline, text = std::move(text_form),
                         finish = std::move(finish_files)] {
    platform::ThreadRegistration registration("timer");
    std::unique_lock lock(mutex_);
    if (changed_.wait_until(lock, deadline, [this] { return disarmed_; })) return;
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
