// Windows has no process CPU-time signal: a sampling thread wakes at the
// sampling rate and takes from each registered thread as many samples as the
// processor time it used since the last wake-up is worth. A thread is
// suspended only to copy its stack; the walk runs on the copy after it resumes,
// so nothing is called that could wait on a lock the stopped thread holds.
#include <windows.h>

#include <algorithm>
#include <map>
#include <thread>
#include <vector>

#include "runner/platform/fault/stack_trace_windows.h"
#include "runner/platform/fault/thread_registry.h"
#include "runner/platform/fault/thread_registry_windows.h"
#include "runner/platform/sampling/profile_timer.h"

namespace runner::platform {
namespace {

// How much of a sampled thread's stack is copied: enough for the frames a
// profile keeps.
constexpr std::size_t kSampleStackBytes = 256 * 1024;
// A thread that used far more than a period since the last call (the sampler
// woke late) gives no more samples than this.
constexpr uint64_t kMaxSamplesPerCall = 4;

std::thread sampler;
HANDLE stop_request = nullptr;

uint64_t ProcessorTime(HANDLE thread) {
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(thread, &created, &exited, &kernel, &user)) return 0;
  const auto value = [](const FILETIME& t) {
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return value(kernel) + value(user);
}

struct Sampler {
  uint64_t period_100ns;
  ProfileSampleSink sink;
  struct Usage {
    uint64_t seen = 0;     // processor time at the last sample, 100 ns
    uint64_t pending = 0;  // processor time not yet sampled
  };
  std::map<DWORD, Usage> usage;
  std::vector<unsigned char> copy = std::vector<unsigned char>(kSampleStackBytes);

  // One sample per period of processor time each thread used since the last
  // call (at most a few per call).
  void Sample(const RegisteredThread& thread) {
    Usage& u = usage[thread.id];
    const uint64_t used = ProcessorTime(thread.handle);
    if (used > u.seen) u.pending += used - u.seen;
    u.seen = used;
    if (u.pending < period_100ns) return;
    const uint64_t samples = std::min(u.pending / period_100ns, kMaxSamplesPerCall);
    u.pending %= period_100ns;
    uintptr_t pcs[kMaxStackFrames];
    const int depth = CaptureStackOfThread(thread.handle, thread.stack_high, copy.data(),
                                           copy.size(), pcs, kMaxStackFrames);
    if (depth == 0) return;
    for (uint64_t i = 0; i < samples; ++i) sink(pcs, depth);
  }
};

}  // namespace

bool StartProfileTimer(int hz, ProfileSampleSink sink, std::string& error) {
  if (hz <= 0 || sampler.joinable()) {
    error = "invalid sampling rate";
    return false;
  }
  stop_request = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (stop_request == nullptr) {
    error = "cannot create the sampler's event";
    return false;
  }
  const DWORD period_ms = static_cast<DWORD>(std::max(1, 1000 / hz));
  const uint64_t period_100ns = std::max<uint64_t>(1, 10'000'000ull / static_cast<uint64_t>(hz));
  // It never samples itself, and only waits in between: no time-out trace.
  sampler = StartRunnerThread("profile sampler", Traced::kNo, [period_ms, period_100ns, sink] {
    Sampler state{period_100ns, sink, {}};
    while (WaitForSingleObject(stop_request, period_ms) == WAIT_TIMEOUT) {
      VisitOtherThreads([](const RegisteredThread& thread,
                           void* data) { static_cast<Sampler*>(data)->Sample(thread); },
                        &state);
    }
  });
  return true;
}

void StopProfileTimer() {
  if (!sampler.joinable()) return;
  SetEvent(stop_request);
  sampler.join();
  CloseHandle(stop_request);
  stop_request = nullptr;
}

}  // namespace runner::platform
