/*
 * Puts the process into states that are hard to crash in, and runs a given fault there.
 * HoldAllocatorLock returns, so its caller can fault afterwards with the lock still held; the
 * other routines never return. The timer and clone routines park the calling thread in pause()
 * while another thread runs the fault.
 */
#include <malloc.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/crash/fixture_crash/routines_system.h"

namespace crash {
namespace {

std::atomic<bool> allocator_held{false};

// The stream that malloc_stats() prints to while it holds the allocator's
// lock: its first write never returns.
ssize_t WriteForever(void*, const char*, size_t) {
  allocator_held.store(true);
  for (;;) pause();
}

}  // namespace

void HoldAllocatorLock() {
  cookie_io_functions_t never{nullptr, WriteForever, nullptr, nullptr};
  FILE* stuck = fopencookie(nullptr, "w", never);
  if (stuck == nullptr) return;
  // Unbuffered, so the first print reaches WriteForever while malloc_stats() still holds the lock.
  setvbuf(stuck, nullptr, _IONBF, 0);
  stderr = stuck;
  std::thread([] { malloc_stats(); }).detach();
  // A sanitizer's runtime may answer malloc_stats() itself.
  for (int waited = 0; waited < 5000 && !allocator_held.load(); ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void FaultInForkedChild(void (*fault)()) {
  const pid_t child = fork();
  if (child == 0) {
    fault();
    _exit(0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  // An exit code passes through unchanged; death by signal 11 becomes 128 + 11 = 139.
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

void FaultInTimerCallback(void (*fault)()) {
  // Static, so the lambda needs no capture and still converts to a plain function pointer.
  static void (*chosen)() = fault;
  sigevent event{};
  event.sigev_notify = SIGEV_THREAD;
  event.sigev_notify_function = [](sigval) { chosen(); };
  timer_t timer;
  if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) std::abort();
  itimerspec soon{};
  // One millisecond; it_interval stays zero, so the timer fires once.
  soon.it_value.tv_nsec = 1'000'000;
  timer_settime(timer, 0, &soon, nullptr);
  for (;;) pause();
}

void FaultInRawClone(void (*fault)()) {
  static void (*chosen)() = fault;
  constexpr size_t kStack = 256 * 1024;
  void* stack =
      mmap(nullptr, kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) std::abort();
  // No CLONE_SETTLS: the thread keeps this one's thread-local storage.
  constexpr int kFlags =
      CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD | CLONE_SYSVSEM;
  const auto body = [](void*) -> int {
    chosen();
    return 0;
  };
  // The stack grows down, so clone takes the address just past the mapping's end.
  if (clone(body, static_cast<char*>(stack) + kStack, kFlags, nullptr) < 0) std::abort();
  for (;;) pause();
}

}  // namespace crash
