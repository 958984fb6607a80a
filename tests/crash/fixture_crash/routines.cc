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
#include <string_view>
#include <thread>

#include "runner/crash/running_routine.h"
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

// The crash table: one routine per place a fault can happen, each running the
// fault chosen on the command line.

namespace {

std::atomic<bool> about_to_fault{false};

[[gnu::noinline]] void NullWrite() {
  volatile int* volatile p = nullptr;
  *p = 4;
}

[[gnu::noinline]] void AbortNow() { ::abort(); }

[[gnu::noinline]] void ThrowNow() { throw std::runtime_error("thrown on purpose"); }

[[gnu::noinline]] void DivideByZero() {
  volatile int numerator = 7;
  volatile int denominator = 0;
  volatile int ratio = numerator / denominator;
  (void)ratio;
}

[[gnu::noinline]] void Recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (keep_recursing) Recurse(depth + 1);
  frame[1] = frame[0];
}

[[gnu::noinline]] void Overflow() { Recurse(0); }

void (*chosen_fault)() = nullptr;

void FaultNow() {
  about_to_fault.store(true);
  chosen_fault();
}

}  // namespace

bool ChooseFault(std::string_view name) {
  struct Named {
    std::string_view name;
    void (*fault)();
  };
  static constexpr Named kFaults[] = {{"null-write", NullWrite},
                                      {"abort", AbortNow},
                                      {"throw", ThrowNow},
                                      {"stack-overflow", Overflow},
                                      {"divide-by-zero", DivideByZero}};
  for (const Named& f : kFaults) {
    if (f.name == name) chosen_fault = f.fault;
  }
  return chosen_fault != nullptr;
}

void TestFaultHere(runner::TestHandle& t) {
  t.Failf("about to fault");
  FaultNow();
}

void TestFaultInJoinedThread(runner::TestHandle& t) {
  t.Failf("about to fault");
  std::thread([] { FaultNow(); }).join();
}

void TestFaultInDetachedThread(runner::TestHandle& t) {
  t.Failf("about to fault");
  // Started through the system's call, detached, and with a small stack, so
  // that even an overflow comes well before the test returns.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  pthread_create(
      &thread, &attr,
      [](void*) -> void* {
        FaultNow();
        return nullptr;
      },
      nullptr);
  pthread_attr_destroy(&attr);
  // The test returns just after the thread faults.
  while (!about_to_fault.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

void BenchmarkFault(runner::BenchmarkHandle& b) {
  b.Failf("about to fault");
  FaultNow();
}

// The report's source of the test's lines faults, as it would if the test had
// overwritten the messages its handle collects: the reporter itself faults.
void TestFaultAndBreakTheReport(runner::TestHandle&) {
  struct Broken final : runner::crash::FailureSource {
    std::string FailureLines() const override {
      NullWrite();
      return "";
    }
  } broken;
  runner::crash::RunningRoutine running("TestFaultAndBreakTheReport", broken);
  NullWrite();
}

}  // namespace crash
