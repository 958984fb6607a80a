// Which routines run, for the report of a crash or a time-out: for each, its
// name, its thread, when it began and what standard output shows for it if it
// aborts (a test's result line and its messages). Any number may run at once,
// on threads of their own (parallel tests) or one inside another (a parent
// waits while its child runs). The reporter takes every record over at once
// and works from them alone; once it has, no routine's thread frees what its
// record points to: it parks where it would end the routine or replace the
// record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace runner::crash {

// The lines standard output shows for a routine that aborted. Called once, on
// the reporter's thread, while the routine's threads may still run, so it
// reads only what stays put or what it copies under a lock.
class FailureSource {
 public:
  virtual std::string FailureLines() const = 0;

 protected:
  ~FailureSource() = default;
};

struct RoutineRecord {
  std::string name;
  uint64_t thread_id = 0;  // the thread that calls the routine
  const FailureSource* source = nullptr;
  int64_t start_ns = 0;   // MonotonicNanos when the record was published
  uint64_t sequence = 0;  // the order of publication, from 1
};

// How many records can be published at once. A routine beyond them runs
// unpublished: no report names it but by the count of those left out.
inline constexpr std::size_t kMaxRunningRoutines = 256;

// Publishes a record while the object lives. Make it on the thread that calls
// the routine, just before the call; `source` must outlive it. It may be
// destroyed on another thread. Threads started from now on, until a newer
// routine starts, are named after this one.
class RunningRoutine {
 public:
  RunningRoutine(std::string_view name, const FailureSource& source);
  ~RunningRoutine();
  RunningRoutine(const RunningRoutine&) = delete;
  RunningRoutine& operator=(const RunningRoutine&) = delete;

  // Publishes a new record in place of this one's (a benchmark's next
  // measurement, under its shown name and a new handle). After it returns, the
  // old source may be destroyed.
  void Replace(std::string_view name, const FailureSource& source);

 private:
  RoutineRecord* record_;
  int slot_;  // in the table of records; -1 when it had no room
  // The routines alive, oldest first: the newest names the threads started.
  RunningRoutine* older_ = nullptr;
  RunningRoutine* newer_ = nullptr;
  std::string owner_name_;
};

struct TakenRoutines {
  std::size_t count = 0;     // records placed in the caller's array
  std::size_t left_out = 0;  // routines running beyond them
};

// For the reporter: the records of the routines running now, oldest first,
// into `out`; from now on they are the reporter's, and no record is published
// or withdrawn. A second call finds none. Allocates nothing and takes no lock.
TakenRoutines TakeRunningRoutines(std::span<const RoutineRecord*> out);

// The record of the routine that a thread belongs to, among `running` (oldest
// first): the newest one made on that thread; else the newest of the routine
// that the thread is named after (a thread the routine started); else, when
// only one routine runs, that one. Null when none can be told.
const RoutineRecord* OwnerOf(std::span<const RoutineRecord* const> running, uint64_t thread_id,
                             std::string_view thread_name);

}  // namespace runner::crash
