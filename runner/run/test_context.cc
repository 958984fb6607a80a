/*
 * Two locks serve a run's tests: one keeps report blocks whole and remembers who printed last, the
 * other guards the slots, where a place is taken, released, then traded for a slot.
 */
#include "runner/run/test_context.h"

#include "runner/report/report.h"

namespace runner {

void TestContext::Print(std::string_view test, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (verbose() && !last_test_.empty() && last_test_ != test) {
    std::string cont = ContinueLine(test);
    cont += text;
    out_.Write(cont);
  } else {
    out_.Write(text);
  }
  last_test_ = test;
}

void TestContext::PrintOwnLine(std::string_view test, std::string_view text) {
  std::lock_guard lock(mutex_);
  out_.Write(text);
  last_test_ = test;
}

uint64_t TestContext::TakePlaceInLine() {
  std::lock_guard lock(slots_mutex_);
  return next_place_++;
}

void TestContext::ReleasePlaces(const std::vector<uint64_t>& places) {
  {
    std::lock_guard lock(slots_mutex_);
    released_waiting_.insert(places.begin(), places.end());
  }
  slot_freed_.notify_all();
}

void TestContext::AcquireSlot(uint64_t place) {
  std::unique_lock lock(slots_mutex_);
  // The set is ordered, so its first element is the earliest pause: with 3 and 5 released and one
  // slot free, 5 sleeps on until 3 has gone. The place has to be released before this call.
  slot_freed_.wait(lock, [&] { return free_slots_ > 0 && *released_waiting_.begin() == place; });
  released_waiting_.erase(place);
  --free_slots_;
  lock.unlock();
  // The next in line may find a slot too.
  slot_freed_.notify_all();
}

void TestContext::ReleaseSlot() {
  {
    std::lock_guard lock(slots_mutex_);
    ++free_slots_;
  }
  slot_freed_.notify_all();
}

}  // namespace runner
