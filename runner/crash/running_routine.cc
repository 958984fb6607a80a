#include "runner/crash/running_routine.h"

#include <atomic>

#include "runner/platform/fault/thread_registry.h"
#include "runner/platform/process/raw_io.h"

namespace runner::crash {
namespace {

constinit RoutineRecord taken;  // stands in the slot once the reporter took the record
std::atomic<RoutineRecord*> published{nullptr};

// Puts `next` in the slot and returns what was there; parks for good when the
// reporter has taken it, since the reporter may be reading it still.
RoutineRecord* Swap(RoutineRecord* next) {
  RoutineRecord* current = published.load(std::memory_order_acquire);
  do {
    if (current == &taken) platform::ParkForever();
  } while (!published.compare_exchange_weak(current, next, std::memory_order_acq_rel));
  return current;
}

}  // namespace

RunningRoutine::RunningRoutine(std::string_view name, const FailureSource& source)
    : record_(new RoutineRecord{std::string(name), platform::CurrentThreadId(), &source}) {
  platform::SetThreadOwnerName(name);
  previous_ = Swap(record_);
}

RunningRoutine::~RunningRoutine() {
  Swap(previous_);
  delete record_;
  platform::SetThreadOwnerName(previous_ != nullptr ? previous_->name : std::string_view());
}

void RunningRoutine::Replace(std::string_view name, const FailureSource& source) {
  auto* next = new RoutineRecord{std::string(name), platform::CurrentThreadId(), &source};
  Swap(next);
  delete record_;
  record_ = next;
}

const RoutineRecord* TakeRunningRoutine() {
  RoutineRecord* current = published.exchange(&taken, std::memory_order_acq_rel);
  return current == &taken ? nullptr : current;
}

}  // namespace runner::crash
