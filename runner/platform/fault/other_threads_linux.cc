// The end's question to the other registered threads on Linux: a signal of its
// own, answered from its handler by counting into one word that the asking
// thread waits on (a futex), against one deadline.
#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>

#include "runner/platform/fault/fault_capture.h"
#include "runner/platform/fault/other_threads.h"
#include "runner/platform/fault/thread_slots_linux.h"

namespace runner::platform {
namespace registry_linux {
namespace {

// The round being asked in the high half, its answers in the low half: an
// answer that comes after its round ended counts for nothing.
std::atomic<uint64_t> answers{0};
uint32_t last_round = 0;  // under registry_mutex
// Changes at every answer and every fault begun; the asking thread sleeps on it.
std::atomic<uint32_t> bell{0};

void RingBell() {
  bell.fetch_add(1);
  syscall(SYS_futex, &bell, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

void OnQuestionSignal(int, siginfo_t*, void*) {
  const int saved_errno = errno;
  ThreadSlot* slot = StoredSlot();
  const uint32_t round = slot != nullptr ? slot->question.exchange(0) : 0;
  if (round != 0) {
    uint64_t seen = answers.load();
    while ((seen >> 32) == round && !answers.compare_exchange_weak(seen, seen + 1)) {
    }
    RingBell();
  }
  errno = saved_errno;
}

uint32_t Answered(uint32_t round) {
  const uint64_t now = answers.load();
  return (now >> 32) == round ? static_cast<uint32_t>(now) : 0;
}

}  // namespace

int QuestionSignal() { return SIGRTMIN + 3; }

void InstallQuestionHandler() {
  struct sigaction action {};
  action.sa_sigaction = OnQuestionSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(QuestionSignal(), &action, nullptr);
}

}  // namespace registry_linux

using namespace registry_linux;

void WakeAnswerWait() { RingBell(); }

std::size_t AwaitOtherThreadsAnswer(int64_t wait_ns) {
  // Without a system call: is any other registered thread alive?
  const ThreadSlot* mine = StoredSlot();
  const std::size_t registered = slots_in_use.load();
  const std::size_t others = mine != nullptr && registered > 0 ? registered - 1 : registered;
  if (others == 0) return 0;
  EnsureRegistryHooks();
  const int faults_at_start = FaultsBegun();
  timespec deadline;  // on the clock the futex reads
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  const int64_t sum = deadline.tv_nsec + wait_ns;
  deadline.tv_sec += static_cast<time_t>(sum / 1'000'000'000);
  deadline.tv_nsec = static_cast<long>(sum % 1'000'000'000);
  // A thread stopped while it registers would hold the registry for good.
  while (!registry_mutex.try_lock()) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec > deadline.tv_sec ||
        (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec)) {
      return others;
    }
    timespec pause{0, 1'000'000};
    nanosleep(&pause, nullptr);
  }
  if (++last_round == 0) ++last_round;
  const uint32_t round = last_round;
  answers.store(uint64_t{round} << 32);
  const pthread_t self = pthread_self();
  uint32_t asked = 0;
  ForEachSlot([&](ThreadSlot& s) {
    if (!s.in_use || &s == mine || pthread_equal(s.thread, self)) return;
    s.question.store(round);
    if (pthread_kill(s.thread, QuestionSignal()) == 0) {
      ++asked;
    } else {
      s.question.store(0);
    }
  });
  for (;;) {
    const uint32_t rung = bell.load();
    if (Answered(round) >= asked || FaultsBegun() != faults_at_start) break;
    const long rc = syscall(SYS_futex, &bell, FUTEX_WAIT_BITSET_PRIVATE, rung, &deadline, nullptr,
                            FUTEX_BITSET_MATCH_ANY);
    if (rc != 0 && errno == ETIMEDOUT) break;
  }
  // Those that did not answer find no question when they do.
  ForEachSlot([round](ThreadSlot& s) {
    uint32_t open = round;
    s.question.compare_exchange_strong(open, 0);
  });
  const uint32_t answered = Answered(round);
  answers.store(0);
  registry_mutex.unlock();
  return asked > answered ? asked - answered : 0;
}

}  // namespace runner::platform
