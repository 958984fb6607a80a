// The end of a run as a state machine: who holds the end of the process, how
// far its ending has come, and what each thing that can happen meanwhile makes
// of it. A pure table, so that every pair of state and event is decided in one
// place and tested as a table; RunEnd (run_end.h) moves through it with one
// compare-and-swap per step and carries out the actions.
#pragma once

#include <cstdint>
#include <string_view>

namespace runner::crash {

enum class EndState : uint8_t {
  kRunning,         // nobody holds the end
  kExiting,         // code under test asked to end the process; faults on their way first
  kEndingNormally,  // the run reached its end; faults on their way first
  kVerdict,         // the verdict is out or going out, then the run's files
  kVerdictFaulted,  // as kVerdict, with a fault to report once the files are done
  kFaultReport,     // a fault holds the end: its report is being made
  kTimeoutReport,   // the time limit holds the end: its report is being written
  kFiles,           // a report is out whole: the run's files are being finished
  kCutShort,        // what was captured is being written, without names, with a note
  kEnded,           // the process is ending
};

enum class EndEvent : uint8_t {
  kNormalEnd,        // the run reached its end
  kExitCall,         // code under test called exit or quick_exit
  kFault,            // a fault arrived on a thread that does not act for the holder
  kHolderFault,      // the thread acting for the holder faulted
  kStandInFault,     // the thread that was to make a fault's report faulted before it began
  kTimeout,          // the time limit expired
  kSettled,          // no fault is on its way any more
  kReportWritten,    // the report is out whole
  kFilesFinished,    // the run's files are finished
  kPatienceExpired,  // the holder did not get on in time
  kOutputLost,       // standard output lost part of the report
};

enum class EndAction : uint8_t {
  kNone,              // nothing changes; the thread of the event goes on
  kStandStill,        // the thread of the event waits for good: the end is someone else's
  kAwaitFaults,       // wait for faults on their way, then report kSettled
  kWriteVerdict,      // the summary line, then the run's files
  kExitAsAsked,       // end as the code asked (exit(0) is a panic while the guard is on)
  kReportFault,       // make the fault's report
  kKeepFault,         // the fault waits; the end reports it once the files are done
  kReportTimeout,     // write the time-out's report
  kFinishFiles,       // finish the run's files
  kCutShort,          // end the report or the files with what was captured
  kEndProcess,        // end the process with the status of the run
  kEndProcessAtOnce,  // nothing more can be said: status 2 now
  kMarkOutputLost,    // the status becomes 2, said after the verdict
};

struct EndStep {
  EndState next;
  EndAction action;
};

// What `event` makes of `state`.
EndStep NextEndStep(EndState state, EndEvent event);

std::string_view EndStateName(EndState state);
std::string_view EndEventName(EndEvent event);

}  // namespace runner::crash
