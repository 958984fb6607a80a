// A deliberately broken package: add fails in the way the environment variable
// CH11_FIXTURE_FAULT names. "bench-" before the name confines the fault to the
// operands BenchmarkAdd uses, so TestAdd passes and the benchmark phase is hit.
// "list-descriptors" is no fault: add starts a process, once, that lists the
// descriptors it was handed on standard output, and then adds as it should.
// Built without sanitizer instrumentation: the faults must reach the runner's
// own handlers, as they would in a normal build.
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "ch11/add.h"

namespace ch11 {
namespace {

volatile bool keep_recursing = true;

[[gnu::noinline]] int64_t Recurse(int64_t depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  const int64_t deeper = keep_recursing ? Recurse(depth + 1) : 0;
  return deeper + frame[0];
}

extern "C" char** environ;

void ListDescriptorsOfAChild() {
  char program[] = "/bin/ls";
  char long_form[] = "-l";
  char directory[] = "/proc/self/fd";
  char* argv[] = {program, long_form, directory, nullptr};
  pid_t pid;
  if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) std::abort();
  int status;
  waitpid(pid, &status, 0);
}

std::string_view Fault() {
  const char* fault = std::getenv("CH11_FIXTURE_FAULT");
  return fault != nullptr ? fault : "";
}

}  // namespace

int64_t add(int64_t a, int64_t b) {
  static const std::string_view configured = Fault();
  std::string_view fault = configured;
  if (fault.starts_with("bench-")) {
    if (a != 1 || b != 2) return a + b;
    fault.remove_prefix(6);
  }
  if (fault == "throw") throw std::out_of_range("add: operands out of range");
  if (fault == "segfault") *static_cast<volatile int*>(nullptr) = 1;
  if (fault == "abort") std::abort();
  if (fault == "overflow") return Recurse(a);
  if (fault == "hang") {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  if (fault == "exit0") std::exit(0);
  if (fault == "wrong") return 0;
  if (fault == "list-descriptors") {
    static const bool listed = (ListDescriptorsOfAChild(), true);
    (void)listed;
  }
  return a + b;
}

}  // namespace ch11
