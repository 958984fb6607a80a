#include "runner/crash/running_routine.h"

#include <atomic>
#include <mutex>

#include "runner/base/clock.h"
#include "runner/platform/fault/thread_registry.h"
#include "runner/platform/process/raw_io.h"

namespace runner::crash {
namespace {

// The table of published records. A slot changes only from null to a record
// and back, or from one record to the next, by the routine that holds it;
// the reporter puts `taken_mark` in every slot at once, so that whoever would
// change one after that finds out, and parks: the reporter may be reading its
// record still. Only its address is used, so it needs no constant
// initialisation (clang cannot give a std::string member one).
RoutineRecord taken_mark;
std::atomic<RoutineRecord*> slots[kMaxRunningRoutines];
std::atomic<bool> taken{false};
// Routines running without a slot, for the count of those left out.
std::atomic<std::size_t> unpublished{0};
std::atomic<uint64_t> last_sequence{0};

RoutineRecord* NewRecord(std::string_view name, const FailureSource& source) {
  return new RoutineRecord{std::string(name), platform::CurrentThreadId(), &source,
                           MonotonicNanos(), last_sequence.fetch_add(1) + 1};
}

int Publish(RoutineRecord* record) {
  for (std::size_t i = 0; i < kMaxRunningRoutines; ++i) {
    RoutineRecord* seen = slots[i].load(std::memory_order_acquire);
    if (seen == nullptr &&
        slots[i].compare_exchange_strong(seen, record, std::memory_order_acq_rel)) {
      return static_cast<int>(i);
    }
    if (seen == &taken_mark) platform::ParkForever();
  }
  unpublished.fetch_add(1);
  return -1;
}

// Puts `next` in the slot in place of `current`; parks when the reporter has
// taken it.
void Change(int slot, RoutineRecord* current, RoutineRecord* next) {
  if (!slots[slot].compare_exchange_strong(current, next, std::memory_order_acq_rel)) {
    platform::ParkForever();
  }
}

// Which routine the threads started now are named after: the newest alive.
// Only the routines' own threads take it, never the reporter.
std::mutex live_mutex;
RunningRoutine* newest = nullptr;

}  // namespace

RunningRoutine::RunningRoutine(std::string_view name, const FailureSource& source)
    : record_(NewRecord(name, source)), owner_name_(name) {
  {
    std::lock_guard lock(live_mutex);
    older_ = newest;
    if (newest != nullptr) newest->newer_ = this;
    newest = this;
    platform::SetThreadOwnerName(owner_name_);
  }
  slot_ = Publish(record_);
}

RunningRoutine::~RunningRoutine() {
  if (slot_ >= 0) {
    Change(slot_, record_, nullptr);
  } else {
    unpublished.fetch_sub(1);
  }
  {
    std::lock_guard lock(live_mutex);
    if (older_ != nullptr) older_->newer_ = newer_;
    if (newer_ != nullptr) {
      newer_->older_ = older_;
    } else {
      newest = older_;
      platform::SetThreadOwnerName(newest != nullptr ? std::string_view(newest->owner_name_)
                                                     : std::string_view());
    }
  }
  delete record_;
}

void RunningRoutine::Replace(std::string_view name, const FailureSource& source) {
  RoutineRecord* next = NewRecord(name, source);
  if (slot_ >= 0) Change(slot_, record_, next);
  delete record_;
  record_ = next;
}

TakenRoutines TakeRunningRoutines(std::span<const RoutineRecord*> out) {
  TakenRoutines taken_now;
  if (taken.exchange(true)) return taken_now;
  for (std::atomic<RoutineRecord*>& slot : slots) {
    const RoutineRecord* record = slot.exchange(&taken_mark, std::memory_order_acq_rel);
    if (record == nullptr) continue;
    if (taken_now.count == out.size()) {
      ++taken_now.left_out;
      continue;
    }
    // Oldest first: an insertion, for a few hundred at most.
    std::size_t at = taken_now.count++;
    for (; at > 0 && out[at - 1]->sequence > record->sequence; --at) out[at] = out[at - 1];
    out[at] = record;
  }
  taken_now.left_out += unpublished.load();
  return taken_now;
}

const RoutineRecord* OwnerOf(std::span<const RoutineRecord* const> running, uint64_t thread_id,
                             std::string_view thread_name) {
  for (std::size_t i = running.size(); i-- > 0;) {
    if (running[i]->thread_id == thread_id) return running[i];
  }
  const std::string_view owner = platform::ThreadOwnerInName(thread_name);
  if (!owner.empty()) {
    // A name that reached the registry's limit was cut: its owner's name may
    // be only the start of a routine's.
    const bool cut = thread_name.size() >= platform::kThreadNameSize - 1;
    for (std::size_t i = running.size(); i-- > 0;) {
      const std::string_view name = running[i]->name;
      if (name == owner || (cut && name.starts_with(owner))) return running[i];
    }
  }
  // A thread named after no running routine (one that no routine started, a
  // forked child's): the one routine running is the one to show, as when only
  // one can run; among several, none is.
  return running.size() == 1 ? running[0] : nullptr;
}

}  // namespace runner::crash
