// The end of a run's table: who gets the end, and what becomes of each event
// once someone has it.
#include "runner/crash/end_states.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace runner::crash {
namespace {

using enum EndState;
using enum EndEvent;
using A = EndAction;

constexpr EndState kStates[] = {kRunning,        kExiting,     kEndingNormally, kVerdict,
                                kVerdictFaulted, kFaultReport, kTimeoutReport,  kFiles,
                                kCutShort,       kEnded};
constexpr EndEvent kEvents[] = {kNormalEnd,     kExitCall,        kFault,     kHolderFault,
                                kStandInFault,  kTimeout,         kSettled,   kReportWritten,
                                kFilesFinished, kPatienceExpired, kOutputLost};

struct Case {
  EndState state;
  EndEvent event;
  EndState next;
  EndAction action;
};

std::string Describe(const Case& c) {
  return std::string(EndStateName(c.state)) + " + " + std::string(EndEventName(c.event));
}

TEST(EndStates, EachEventMovesTheEndAsDecided) {
  const Case cases[] = {
      // The first of the run's end, a fault, the limit and an exit call takes it.
      {kRunning, kNormalEnd, kEndingNormally, A::kAwaitFaults},
      {kRunning, kFault, kFaultReport, A::kReportFault},
      {kRunning, kTimeout, kTimeoutReport, A::kReportTimeout},
      {kRunning, kExitCall, kExiting, A::kAwaitFaults},
      // A fault on its way when the run ends, or when the code exits, is
      // reported in place of that end.
      {kEndingNormally, kFault, kFaultReport, A::kReportFault},
      {kExiting, kFault, kFaultReport, A::kReportFault},
      {kEndingNormally, kSettled, kVerdict, A::kWriteVerdict},
      {kExiting, kSettled, kEnded, A::kExitAsAsked},
      // After the verdict, a fault is kept and reported once the files are done.
      {kVerdict, kFault, kVerdictFaulted, A::kKeepFault},
      {kVerdictFaulted, kFilesFinished, kFaultReport, A::kReportFault},
      {kVerdict, kFilesFinished, kEnded, A::kEndProcess},
      {kVerdict, kOutputLost, kVerdict, A::kMarkOutputLost},
      // Whoever comes second stands still.
      {kFaultReport, kFault, kFaultReport, A::kStandStill},
      {kFaultReport, kTimeout, kFaultReport, A::kStandStill},
      {kFaultReport, kNormalEnd, kFaultReport, A::kStandStill},
      {kFaultReport, kExitCall, kFaultReport, A::kStandStill},
      {kTimeoutReport, kFault, kTimeoutReport, A::kStandStill},
      {kEndingNormally, kTimeout, kEndingNormally, A::kStandStill},
      // ... except the thread that was to make a report and faulted first.
      {kFaultReport, kStandInFault, kFaultReport, A::kReportFault},
      // The report, then the files; a fault of the one doing either, or a
      // patience that runs out, ends them with what was captured.
      {kFaultReport, kReportWritten, kFiles, A::kFinishFiles},
      {kTimeoutReport, kReportWritten, kFiles, A::kFinishFiles},
      {kFiles, kFilesFinished, kEnded, A::kEndProcess},
      {kFaultReport, kHolderFault, kCutShort, A::kCutShort},
      {kTimeoutReport, kPatienceExpired, kCutShort, A::kCutShort},
      {kFiles, kHolderFault, kCutShort, A::kCutShort},
      {kFiles, kPatienceExpired, kCutShort, A::kCutShort},
      {kEndingNormally, kPatienceExpired, kCutShort, A::kCutShort},
      {kVerdict, kHolderFault, kCutShort, A::kCutShort},
      {kCutShort, kHolderFault, kEnded, A::kEndProcessAtOnce},
      // What the exiting thread runs after its call (destructors) may fault.
      {kEnded, kHolderFault, kFaultReport, A::kReportFault},
      {kEnded, kFault, kEnded, A::kStandStill},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c));
    const EndStep step = NextEndStep(c.state, c.event);
    EXPECT_EQ(step.next, c.next);
    EXPECT_EQ(step.action, c.action);
  }
}

// What holds over the whole table, whatever the pair.
TEST(EndStates, NoReportIsLostAndNoneIsFollowedByAVerdict) {
  const std::set<EndState> reporting = {kFaultReport, kTimeoutReport, kFiles, kCutShort};
  for (EndState state : kStates) {
    for (EndEvent event : kEvents) {
      const Case c{state, event, NextEndStep(state, event).next, NextEndStep(state, event).action};
      SCOPED_TRACE(Describe(c));
      // Nothing gives the end back.
      if (state != kRunning) {
        EXPECT_NE(c.next, kRunning);
      }
      // A report or its files never turn into a passing end.
      if (reporting.count(state) != 0) {
        EXPECT_TRUE(reporting.count(c.next) != 0 || c.next == kEnded);
        EXPECT_NE(c.action, A::kWriteVerdict);
        EXPECT_NE(c.action, A::kExitAsAsked);
      }
      // A fault before the end is settled always ends in its report; after
      // the verdict it is kept for one.
      if (event == kFault && (state == kRunning || state == kExiting || state == kEndingNormally)) {
        EXPECT_EQ(c.action, A::kReportFault);
      }
      // Only the table's actions that end a report or the run reach kEnded.
      if (c.next == kEnded && state != kEnded) {
        const std::set<EndAction> ending = {A::kExitAsAsked, A::kEndProcess, A::kEndProcessAtOnce};
        EXPECT_EQ(ending.count(c.action), 1u);
      }
      // A lost standard output never moves the end, nor stops the thread.
      if (event == kOutputLost) {
        EXPECT_EQ(c.next, state);
        EXPECT_NE(c.action, A::kStandStill);
      }
    }
  }
}

TEST(EndStates, EveryStateIsReachedFromARunningRun) {
  std::set<EndState> reached = {kRunning};
  std::vector<EndState> todo = {kRunning};
  while (!todo.empty()) {
    const EndState state = todo.back();
    todo.pop_back();
    for (EndEvent event : kEvents) {
      const EndState next = NextEndStep(state, event).next;
      if (reached.insert(next).second) todo.push_back(next);
    }
  }
  EXPECT_EQ(reached.size(), std::size(kStates));
}

}  // namespace
}  // namespace runner::crash
