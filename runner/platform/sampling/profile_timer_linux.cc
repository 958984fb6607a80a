// SIGPROF from the process CPU-time interval timer. The kernel raises it on the
// thread whose time ran the interval out, so samples land where the work is.
#include <signal.h>
#include <sys/time.h>
#include <ucontext.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "runner/platform/fault/stack_trace.h"
#include "runner/platform/sampling/profile_timer.h"

namespace runner::platform {
namespace {

std::atomic<ProfileSampleSink> the_sink{nullptr};

uintptr_t InterruptedPc(void* context) {
#if defined(__x86_64__)
  return static_cast<uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.pc);
#else
  (void)context;
  return 0;
#endif
}

void OnProfileSignal(int, siginfo_t*, void* context) {
  const int saved_errno = errno;
  ProfileSampleSink sink = the_sink.load(std::memory_order_acquire);
  if (sink != nullptr) {
    uintptr_t pcs[kMaxCapturedFrames];
    const int n = CaptureStack(pcs, kMaxCapturedFrames);
    // The unwinder walks through the handler and the kernel's signal frame
    // first; the interrupted counter, when it finds it, is where the stack
    // proper begins.
    const uintptr_t pc = InterruptedPc(context);
    int start = -1;
    for (int i = 0; i < n; ++i) {
      if (pcs[i] == pc) {
        start = i;
        break;
      }
    }
    if (start >= 0) {
      const int depth = n - start < kMaxStackFrames ? n - start : kMaxStackFrames;
      sink(pcs + start, depth);
    } else if (pc != 0) {
      // Interrupted where the unwinder cannot see through: the counter alone
      // still says where the time went.
      sink(&pc, 1);
    }
  }
  errno = saved_errno;
}

}  // namespace

bool StartProfileTimer(int hz, ProfileSampleSink sink, std::string& error) {
  PrepareStackCapture();
  the_sink.store(sink, std::memory_order_release);
  struct sigaction action {};
  action.sa_sigaction = OnProfileSignal;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGPROF, &action, nullptr) != 0) {
    error = std::strerror(errno);
    the_sink.store(nullptr, std::memory_order_release);
    return false;
  }
  const long period_us = 1'000'000 / hz;
  itimerval timer{};
  timer.it_interval.tv_sec = period_us / 1'000'000;
  timer.it_interval.tv_usec = period_us % 1'000'000;
  timer.it_value = timer.it_interval;
  if (setitimer(ITIMER_PROF, &timer, nullptr) != 0) {
    error = std::strerror(errno);
    the_sink.store(nullptr, std::memory_order_release);
    return false;
  }
  return true;
}

void StopProfileTimer() {
  itimerval off{};
  setitimer(ITIMER_PROF, &off, nullptr);
  the_sink.store(nullptr, std::memory_order_release);
  // Our handler stays: the default action of a late SIGPROF ends the process.
}

}  // namespace runner::platform
