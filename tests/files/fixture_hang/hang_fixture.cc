// A package whose second test never returns, for the time-out path, and whose
// third faults, for the crash report: the first test and the start of the
// others burn processor time and allocate, so every profile has something in
// it when the time limit or the fault ends the run.
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "runner/run.h"

namespace hang {

volatile std::size_t kept = 0;

__attribute__((noinline)) void BusyAllocating(std::chrono::milliseconds how_long) {
  const auto end = std::chrono::steady_clock::now() + how_long;
  while (std::chrono::steady_clock::now() < end) {
    auto text = std::make_unique<std::string>(1000, 'x');
    kept = kept + text->size();
  }
}

void TestBusy(runner::TestHandle&) { BusyAllocating(std::chrono::milliseconds(300)); }

void TestHang(runner::TestHandle&) {
  BusyAllocating(std::chrono::milliseconds(300));
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// Uninstrumented, so that a sanitizer does not report the write before the
// runner's handler sees the fault.
__attribute__((noinline, no_sanitize_address, no_sanitize_thread, no_sanitize_undefined)) void
WriteThroughNull() {
  volatile int* volatile p = nullptr;
  *p = 1;
}

void TestFault(runner::TestHandle&) {
  BusyAllocating(std::chrono::milliseconds(300));
  WriteThroughNull();
}

}  // namespace hang

namespace {

const runner::TestEntry tests[] = {
    {"TestBusy", hang::TestBusy},
    {"TestHang", hang::TestHang},
    {"TestFault", hang::TestFault},
};

}  // namespace

int main(int argc, char** argv) {
  runner::Initialize(argc, argv);
  runner::Run run(runner::StandardHooks(), tests);
  runner::ExitProcess(run.Execute());
}
