// Which routine runs, for the report of a crash: its name, its thread and what
// standard output shows for it if it aborts (a test's result line and its
// messages). The reporter takes the record over and works from it alone; once
// it has, the routine's own thread never frees what the record points to: it
// parks where it would end the routine or replace the record.
#pragma once

#include <cstdint>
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
};

// Publishes a record while the object lives. Make it on the thread that calls
// the routine, just before the call; `source` must outlive it. Threads that the
// routine starts meanwhile are named after it.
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
  RoutineRecord* previous_;
  RoutineRecord* record_;
};

// For the reporter: the record of the routine running now, or null; from now
// on it is the reporter's, and no other record is published.
const RoutineRecord* TakeRunningRoutine();

}  // namespace runner::crash
