// A package whose second test never returns, for the time-out path: the first
// test and the start of the second burn processor time and allocate, so every
// profile has something in it when the time limit ends the run.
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

}  // namespace hang

namespace {

const runner::TestEntry tests[] = {
    {"TestBusy", hang::TestBusy},
    {"TestHang", hang::TestHang},
};

}  // namespace

int main(int argc, char** argv) {
  runner::Initialize(argc, argv);
  runner::Run run(runner::StandardHooks(), tests);
  runner::ExitProcess(run.Execute());
}
