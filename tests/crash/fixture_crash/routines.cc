// Routines that abort in each way a routine can, for the crash-report cases.
// Built without sanitizer instrumentation: the faults are the point, and a
// sanitizer would report them in its own words before our handlers saw them.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/ioctl.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "runner/crash/running_routine.h"
#include "runner/handles.h"
#include "runner/platform/fault/fault_capture.h"
#include "runner/platform/fault/thread_registry.h"
#include "tests/crash/fixture_crash/routines_system.h"

namespace crash {

// The fixture's: starts the time limit of a case that asks for it only now.
void SetUpDone();

namespace {

volatile bool keep_recursing = true;

[[noreturn]] void HangForever() {
  while (true) std::this_thread::sleep_for(std::chrono::hours(1));
}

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

// Hangs while another thread holds the allocator's lock for good: whatever
// ends the run must do it without allocating. (Its limit is armed before it
// runs: arming allocates.)
void TestHangWhileAllocatorLocked(runner::TestHandle&) {
  HoldAllocatorLock();
  HangForever();
}

// Hangs beside threads that block every signal, so that none of them can
// answer when the time-out asks for its stack.
void TestHangWithDeafThreads(runner::TestHandle&) {
  constexpr int kDeaf = 60;
  static std::atomic<int> deaf{0};
  for (int i = 0; i < kDeaf; ++i) {
    std::thread([] {
      sigset_t all;
      sigfillset(&all);
      pthread_sigmask(SIG_BLOCK, &all, nullptr);
      deaf.fetch_add(1);
      for (;;) pause();
    }).detach();
  }
  while (deaf.load() < kDeaf) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  SetUpDone();
  HangForever();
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

// An exception that cannot say what it is: what() must not throw, so its throw
// ends in std::terminate, on a thread that is already in the terminate handler.
struct UnreadableError : std::exception {
  const char* what() const noexcept override;
};

[[noreturn, gnu::noinline]] void ThrowUnreadable() { throw UnreadableError(); }

const char* UnreadableError::what() const noexcept { ThrowUnreadable(); }

// One whose capture takes long, since the capture reads what(): for the faults
// at the end of the run, which must not be overtaken by it.
struct SlowError : std::exception {
  const char* what() const noexcept override {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return "slow to describe itself";
  }
};

[[noreturn, gnu::noinline]] void ThrowSlowly() { throw SlowError(); }

// One whose what() waits for a lock that its own thread holds: its capture
// never gets the description, and must be reported without it.
std::mutex held_by_thrower;

struct BlockingError : std::exception {
  const char* what() const noexcept override {
    held_by_thrower.lock();
    return "never read";
  }
};

[[noreturn, gnu::noinline]] void ThrowBlocking() {
  held_by_thrower.lock();
  throw BlockingError();
}

// A stack that cannot be walked: the stack pointer set to a bad address just
// before a return, which faults reading it; the capture's walk from there
// faults too.
[[gnu::noinline]] void ReturnWithBadStackPointer() {
#if defined(__x86_64__)
  asm volatile("movq $0x10, %%rsp\n\tret" ::: "memory");
#endif
  NullWrite();
}

// A local overflow over the saved frame pointer and return address: the
// return goes nowhere, and a walk from there reads what the overflow left.
// One instruction writes it all, so that no local it overwrites is read back
// while it does (unoptimised builds keep their locals on the stack).
[[gnu::noinline]] void OverwriteOwnFrames() {
  char buffer[16];
#if defined(__x86_64__)
  void* at = buffer;
  unsigned long count = 256;
  asm volatile("rep stosb" : "+D"(at), "+c"(count) : "a"(0x41) : "memory");
#endif
  NullWrite();
}

void (*chosen_fault)() = nullptr;

void FaultNow() {
  about_to_fault.store(true);
  // Without a fault chosen (a time-out case), the thread hangs instead.
  if (chosen_fault == nullptr) {
    for (;;) pause();
  }
  chosen_fault();
}

// Starts a detached thread with a small stack, so that even an overflow comes
// at once, through the system's call.
void StartDetached(void* (*body)(void*)) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  if (pthread_create(&thread, &attr, body, nullptr) != 0) ::abort();
  pthread_attr_destroy(&attr);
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
                                      {"divide-by-zero", DivideByZero},
                                      {"throw-unreadable", ThrowUnreadable},
                                      {"throw-slow", ThrowSlowly},
                                      {"throw-blocking", ThrowBlocking},
                                      {"bad-stack-pointer", ReturnWithBadStackPointer},
                                      {"overwritten-frames", OverwriteOwnFrames}};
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
  StartDetached([](void*) -> void* {
    FaultNow();
    return nullptr;
  });
  // The test returns just after the thread faults.
  while (!about_to_fault.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

// More threads at once than a fixed table of them would hold: the last one
// started runs the fault, or hangs with the others when none was chosen.
void TestFaultAfterManyThreads(runner::TestHandle& t) {
  t.Failf("about to fault");
  constexpr int kWaiting = 399;
  static std::atomic<int> waiting{0};
  for (int i = 0; i < kWaiting; ++i) {
    StartDetached([](void*) -> void* {
      waiting.fetch_add(1);
      for (;;) pause();
    });
  }
  while (waiting.load() < kWaiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  StartDetached([](void*) -> void* {
    FaultNow();
    return nullptr;
  });
  if (chosen_fault == nullptr) {
    // The time-out case: its limit starts once the last thread waits too.
    while (!about_to_fault.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    SetUpDone();
  }
  HangForever();
}

void TestFaultInForkedChild(runner::TestHandle& t) {
  t.Failf("about to fault");
  FaultInForkedChild(FaultNow);
}

void TestFaultInTimerCallback(runner::TestHandle& t) {
  t.Failf("about to fault");
  FaultInTimerCallback(FaultNow);
}

std::atomic<bool> run_ending{false};

// The test passes and returns at once; its detached thread faults only when
// the fixture's hook at the end of the run lets it (see fixture_main.cc).
std::atomic<bool> end_waiter_started{false};

void TestFaultAsTheRunEnds(runner::TestHandle&) {
  StartDetached([](void*) -> void* {
    end_waiter_started.store(true);
    while (!run_ending.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    FaultNow();
    return nullptr;
  });
  // Where a new thread takes its name as it starts (Windows), it must start
  // while the test runs to be named after it.
  while (!end_waiter_started.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TestFaultAfterTheRunEnded(runner::TestHandle& t) { TestFaultAsTheRunEnds(t); }

// As TestFaultAsTheRunEnds, with the fault held where the system has
// delivered it and the capture has not begun (see fixture_main.cc).
void TestFaultDeliveredAsTheRunEnds(runner::TestHandle& t) { TestFaultAsTheRunEnds(t); }

// The test's thread ends without the test returning.

[[noreturn, gnu::noinline]] void EndThisThread() {
#ifdef _WIN32
  ExitThread(0);
#else
  pthread_exit(nullptr);
#endif
}

void TestEndThread(runner::TestHandle&) { EndThisThread(); }

void TestFailThenEndThread(runner::TestHandle& t) {
  t.Failf("about to end the thread");
  EndThisThread();
}

#ifndef _WIN32
void TestCancelled(runner::TestHandle& t) {
  t.Failf("about to be cancelled");
  const pthread_t self = pthread_self();
  std::thread([self] { pthread_cancel(self); }).detach();
  // Sleeping is a point where a cancellation takes effect.
  for (;;) sleep(3600);
}
#endif

// A detached thread faults; once its capture has begun, the test asks to end
// the process: the call must wait for the report rather than end it first.
namespace {

void FaultThenEnd(void (*end_process)()) {
  StartDetached([](void*) -> void* {
    FaultNow();
    return nullptr;
  });
  while (runner::platform::FaultsBegun() == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  end_process();
}

}  // namespace

void TestFaultThenExit0(runner::TestHandle& t) {
  t.Failf("about to fault");
  FaultThenEnd([] { std::exit(0); });
}

void TestFaultThenExit1(runner::TestHandle& t) {
  t.Failf("about to fault");
  FaultThenEnd([] { std::exit(1); });
}

#ifndef _WIN32
void TestFaultThenQuickExit0(runner::TestHandle& t) {
  t.Failf("about to fault");
  FaultThenEnd([] { std::quick_exit(0); });
}
#endif

// The test passes; its thread faults as it ends, in the destructor of one of
// its thread-local objects, after the routine has returned.
void TestFaultInThreadLocalDestructor(runner::TestHandle&) {
  struct FaultsWhenDestroyed {
    ~FaultsWhenDestroyed() { FaultNow(); }
  };
  thread_local FaultsWhenDestroyed faults;
  (void)faults;
}

// A detached thread faults; the fixture makes the main thread fault as well,
// just as it is about to make that report (see fixture_main.cc).
void TestFaultThenMainFaults(runner::TestHandle& t) {
  t.Failf("about to fault");
  StartDetached([](void*) -> void* {
    FaultNow();
    return nullptr;
  });
  HangForever();
}

#ifndef _WIN32
// Another thread fills standard output, whose reader reads it only once the
// crash report is out (the suite's launch), then the test faults: the report
// must not wait for standard output.
void TestFaultWhileOutputFloods(runner::TestHandle& t) {
  t.Failf("about to fault");
  std::thread([] {
    static constexpr char kLine[] = "flood flood flood flood flood flood flood flood flood flood\n";
    for (;;) {
      ssize_t ignored = write(STDOUT_FILENO, kLine, sizeof kLine - 1);
      (void)ignored;
    }
  }).detach();
  // Until the pipe is full: what it holds, read on its write end.
  for (int held = 0; held < 60'000;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (ioctl(STDOUT_FILENO, FIONREAD, &held) != 0) break;
  }
  FaultNow();
}
#endif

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

namespace crash {

// Routines side by side. A routine of the fixture's stands in for a parallel
// test, so that each row can place its fault exactly: "TestParallel" runs
// `body` on a thread of its own, under a record of its own, as the runner
// runs a parallel test, while the test that started it goes on.
namespace {

struct ParallelTestFailure final : runner::crash::FailureSource {
  std::string FailureLines() const override { return "--- FAIL: TestParallel (0.00s)\n"; }
};

void StartParallelTest(void (*body)()) {
  static std::atomic<bool> running{false};
  std::thread([body] {
    runner::platform::ThreadRegistration registration("TestParallel");
    static const ParallelTestFailure failure;
    runner::crash::RunningRoutine routine("TestParallel", failure);
    running.store(true);
    body();
  }).detach();
  while (!running.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

// The fault, or the hang of a time-out case, is the parallel test's.
void TestFaultInParallelTest(runner::TestHandle&) {
  StartParallelTest(FaultNow);
  SetUpDone();
  HangForever();
}

// ... on a thread that the parallel test started.
void TestFaultInParallelTestsThread(runner::TestHandle&) {
  StartParallelTest([] { std::thread(FaultNow).join(); });
  HangForever();
}

// ... on a thread that this test started after the parallel test began: the
// thread is this test's, not the one published last.
void TestFaultInOwnThreadWhileAnotherRuns(runner::TestHandle&) {
  StartParallelTest(HangForever);
  std::thread(FaultNow).join();
}

// More routines running than there are records for, one inside another.
void TestManyRunning(runner::TestHandle&) {
  struct Quiet final : runner::crash::FailureSource {
    std::string FailureLines() const override { return ""; }
  };
  static const Quiet quiet;
  static std::optional<runner::crash::RunningRoutine> nested[300];
  for (int i = 0; i < 300; ++i) nested[i].emplace("TestManyRunning/" + std::to_string(i), quiet);
  SetUpDone();
  HangForever();
}

// A thread made by the system's clone call itself, sharing its creator's
// thread-local storage: it must not be named after its creator.
void TestFaultInRawClone(runner::TestHandle& t) {
  t.Failf("about to fault");
  FaultInRawClone(FaultNow);
}

namespace {

struct FaultsWhenDestroyed {
  ~FaultsWhenDestroyed() { FaultNow(); }
};

}  // namespace

// The fault comes from a thread_local destructor of a thread the test joins,
// which the C library runs once the thread's start routine has returned.
void TestFaultWhileJoinedThreadEnds(runner::TestHandle& t) {
  t.Failf("about to fault");
  std::thread([] {
    thread_local FaultsWhenDestroyed destroyed;
    (void)&destroyed;
  }).join();
}

}  // namespace crash
