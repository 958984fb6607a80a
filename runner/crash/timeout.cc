#include "runner/crash/timeout.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>
#include <vector>

#include "runner/base/cold_storage.h"
#include "runner/crash/abort_report.h"
#include "runner/crash/fault_text.h"
#include "runner/crash/run_end.h"
#include "runner/exit_status.h"
#include "runner/platform/fault/stack_trace.h"
#include "runner/platform/fault/thread_registry.h"
#include "runner/platform/process/raw_io.h"

namespace runner {
namespace {

// Every thread is asked for its stack at once; one that does not answer in
// this time is reported without its stack rather than holding up the end.
constexpr int64_t kThreadAnswerNs = 2'000'000'000;

// The threads a time-out lists at most; a note counts the rest.
constexpr std::size_t kListedThreads = 1024;

// Filled once, by the one thread that holds the time-out's claim.
RUNNER_COLD_STORAGE platform::CapturedThread captured[kListedThreads];

// Names the frames of one captured thread. Threads that wait in the same
// place have the same counters: each stack is named once.
std::string NamedTrace(const platform::CapturedThread& thread,
                       std::map<std::vector<uintptr_t>, std::vector<platform::StackFrame>>& named) {
  ThreadTrace t;
  t.name = thread.name;
  t.available = thread.captured;
  t.truncated = thread.truncated;
  if (thread.captured) {
    platform::RawStack stack;
    stack.pcs.assign(thread.pcs, thread.pcs + thread.depth);
    stack.first_exact = thread.first_exact;
    stack.truncated = thread.truncated;
    // The first counter is read differently when it is exact.
    std::vector<uintptr_t> key = stack.pcs;
    key.push_back(thread.first_exact ? 1 : 0);
    auto [at, added] = named.try_emplace(std::move(key));
    if (added) at->second = platform::SymbolizeStack(stack);
    t.frames = at->second;
  }
  return "\n" + FormatThread(t);
}

// The allocator's lock may be held by a thread that never lets it go, so the
// verdict is formed and written without allocating, and so are the stacks
// taken; only then comes what allocates (naming frames, finishing the files),
// under the crash report's patience, with a report cut short, without names,
// when that does not finish. The files come last, after the whole report:
// whatever happens to them, the report is out.
[[noreturn]] void Expire(const std::string& text_form, const std::function<void()>& finish_files) {
  // A routine that aborted first is being reported; that report ends the process.
  if (!crash::ClaimForTimeout()) platform::ParkForever();
  RUNNER_COLD_STORAGE static crash::RawText panic_line;
  AddTimeoutPanicLine(panic_line, text_form);
  platform::WriteStandardError(panic_line.view());
  const std::size_t total =
      platform::CaptureRegisteredThreads(captured, kListedThreads, kThreadAnswerNs);
  const std::size_t count = std::min(total, kListedThreads);
  crash::BeginTimeoutReport(captured, count, total - count);
  std::map<std::vector<uintptr_t>, std::vector<platform::StackFrame>> named;
  for (std::size_t i = 0; i < count; ++i) crash::WriteTimeoutThread(NamedTrace(captured[i], named));
  crash::TimeoutReportWritten(finish_files);
}

}  // namespace
void Timeout::Arm(int64_t duration_ns, std::string text_form, std::function<void()> finish_files) {
  Disarm();
  if (duration_ns <= 0) return;
  // The reporter's thread watches the time-out's report.
  crash::NeedReporterThread();
  disarmed_ = false;
  const Clock::time_point now = Clock::now();
  // A limit beyond what the clock can hold never expires.
  const bool endless =
      duration_ns > std::chrono::nanoseconds(Clock::time_point::max() - now).count();
  deadline_ = endless ? Clock::time_point::max() : now + std::chrono::nanoseconds(duration_ns);
  // Naming the frames is the slow part of the report; what it needs is read
  // while the limit runs.
  if (!endless) platform::PrepareSymbolsInBackground();
  thread_ =
      platform::StartRunnerThread("timer", platform::Traced::kYes,
                                  [this, endless, deadline = deadline_, text = std::move(text_form),
                                   finish = std::move(finish_files)] {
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
  std::unique_lock lock(mutex_);
  // A limit that passed before the tests ended is a time-out, however late
  // the timer's thread wakes to it: the time-out ends the process.
  if (Clock::now() >= deadline_) {
    lock.unlock();
    platform::ParkForever();
  }
  disarmed_ = true;
  lock.unlock();
  changed_.notify_all();
  thread_.join();
}

}  // namespace runner
