// Routines that abort in each way a routine can, for the crash-report cases.
// Built without sanitizer instrumentation: the faults are the point, and a
// sanitizer would report them in its own words before our handlers saw them.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "runner/handles.h"

namespace crash {

namespace {

volatile bool keep_recursing = true;

[[gnu::noinline]] void CheckIndex(int index, int length) {
  if (index >= length) throw std::runtime_error("index out of range [5] with length 3");
}

}  // namespace

void TestThrow(runner::TestHandle& t) {
  t.Failf("about to throw");
  CheckIndex(5, 3);
}

void TestThrowInt(runner::TestHandle&) { throw 42; }

void TestNullDereference(runner::TestHandle& t) {
  t.Failf("about to dereference %s", "null");
  volatile int* volatile p = nullptr;
  *p = 1;
}

void TestAbort(runner::TestHandle&) { std::abort(); }

void TestDivideByZero(runner::TestHandle&) {
  volatile long dividend = 1;
  volatile long divisor = 0;
  volatile long quotient = dividend / divisor;
  (void)quotient;
}

void TestStackOverflow(runner::TestHandle& t) {
  volatile char frame[512];
  frame[0] = 1;
  if (keep_recursing) TestStackOverflow(t);
  frame[1] = frame[0];
}

void TestHang(runner::TestHandle&) {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void TestHangDeaf(runner::TestHandle&) {
  // Nothing can interrupt it, not even to take its stack.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  for (;;) pause();
}

std::atomic<bool> timer_fired{false};
std::atomic<bool> crashing{false};

void TestCrashWhileTimerFires(runner::TestHandle&) {
  while (!timer_fired.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  crashing.store(true);
  volatile int* volatile p = nullptr;
  *p = 2;
}

void TestQuick(runner::TestHandle&) {}

void Fault() {
  volatile int* volatile p = nullptr;
  *p = 3;
}

void BenchmarkSegfault(runner::BenchmarkHandle& b) {
  volatile int* volatile p = nullptr;
  for (int64_t i = 0; i < b.N; ++i) *p = static_cast<int>(i);
}

}  // namespace crash
