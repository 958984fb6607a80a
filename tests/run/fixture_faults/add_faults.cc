// A deliberately broken package: add fails in the way the environment variable
// CH11_FIXTURE_FAULT names. "bench-" before the name confines the fault to the
// operands BenchmarkAdd uses, so TestAdd passes and the benchmark phase is hit.
// "list-descriptors" is no fault: add starts a process, once, that lists the
// descriptors it was handed on standard output, and then adds as it should.
// Built without sanitizer instrumentation: the faults must reach the runner's
// own handlers, as they would in a normal build.
#ifdef _WIN32
#include <process.h>
#include <stdio.h>
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#endif

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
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

#ifdef _WIN32

// Windows hands a child every inheritable handle when, as the C runtime's
// spawn and system do, it is started to inherit any; an inherited handle
// keeps its value. The child is this program again, which lists the files
// behind the handle values it holds before anything else runs.
constexpr char kListingChild[] = "CH11_FIXTURE_LIST_HANDLES";

void ListDescriptorsOfAChild() {
  wchar_t self[MAX_PATH];
  if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0) std::abort();
  if (_putenv((std::string(kListingChild) + "=1").c_str()) != 0) std::abort();
  const intptr_t status = _wspawnl(_P_WAIT, self, L"fixture_faults", nullptr);
  _putenv((std::string(kListingChild) + "=").c_str());
  if (status != 0) std::abort();
}

// Runs before main in the child: standard output in the words ls uses for a
// pipe, then each handle that names a file, with its path.
[[maybe_unused]] const bool listed_handles = [] {
  if (std::getenv(kListingChild) == nullptr) return false;
  if (GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_PIPE) std::printf(" 1 -> pipe:\n");
  for (uintptr_t value = 4; value < 0x10000; value += 4) {
    wchar_t path[1024];
    const DWORD length = GetFinalPathNameByHandleW(reinterpret_cast<HANDLE>(value), path, 1024,
                                                   FILE_NAME_NORMALIZED);
    if (length > 0 && length < 1024) {
      std::printf(" %u -> %ls\n", static_cast<unsigned>(value), path);
    }
  }
  std::fflush(stdout);
  ExitProcess(0);
}();

#else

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

#endif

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
#ifndef _WIN32
  if (fault == "quick-exit0") std::quick_exit(0);
#endif
  if (fault == "wrong") return 0;
  if (fault == "list-descriptors") {
    static const bool listed = (ListDescriptorsOfAChild(), true);
    (void)listed;
  }
  return a + b;
}

}  // namespace ch11
