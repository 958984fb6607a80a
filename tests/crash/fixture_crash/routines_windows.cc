#include <windows.h>

#include <atomic>
#include <thread>

#include "tests/crash/fixture_crash/routines_system.h"

namespace crash {

void HoldAllocatorLock() {
  static std::atomic<bool> held{false};
  std::thread([] {
    HeapLock(GetProcessHeap());
    held.store(true);
    Sleep(INFINITE);
  }).detach();
  while (!held.load()) Sleep(1);
}

// No fork and no timer threads here: the cases leave these out.
void FaultInForkedChild(void (*fault)()) {
  fault();
  ExitProcess(3);
}

void FaultInTimerCallback(void (*fault)()) {
  fault();
  ExitProcess(3);
}

void FaultInRawClone(void (*fault)()) {
  fault();
  ExitProcess(3);
}

}  // namespace crash
