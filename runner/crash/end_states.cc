#include "runner/crash/end_states.h"

#include <array>

namespace runner::crash {
namespace {

using enum EndState;
using enum EndEvent;
using A = EndAction;

struct Row {
  EndState state;
  EndEvent event;
  EndState next;
  EndAction action;
};

// Every pair that changes something or acts. A pair not listed leaves the
// state as it is and makes the thread of the event stand still: the end is in
// other hands (a progress event that comes too late finds it so, too).
// clang-format off
constexpr Row kRows[] = {
    // Nobody holds the end: the first to come takes it.
    {kRunning, kNormalEnd, kEndingNormally, A::kAwaitFaults},
    {kRunning, kExitCall, kExiting, A::kAwaitFaults},
    {kRunning, kFault, kFaultReport, A::kReportFault},
    {kRunning, kHolderFault, kFaultReport, A::kReportFault},
    {kRunning, kStandInFault, kFaultReport, A::kReportFault},
    {kRunning, kTimeout, kTimeoutReport, A::kReportTimeout},
    {kRunning, kOutputLost, kRunning, A::kNone},

    // A fault that is on its way when the run ends, or when the code asks to
    // end the process, is reported in place of that end.
    {kExiting, kFault, kFaultReport, A::kReportFault},
    {kExiting, kHolderFault, kFaultReport, A::kReportFault},
    {kExiting, kSettled, kEnded, A::kExitAsAsked},
    {kExiting, kPatienceExpired, kCutShort, A::kCutShort},
    {kExiting, kOutputLost, kExiting, A::kNone},
    {kEndingNormally, kFault, kFaultReport, A::kReportFault},
    {kEndingNormally, kHolderFault, kFaultReport, A::kReportFault},
    {kEndingNormally, kSettled, kVerdict, A::kWriteVerdict},
    {kEndingNormally, kPatienceExpired, kCutShort, A::kCutShort},
    {kEndingNormally, kOutputLost, kEndingNormally, A::kNone},

    // Once the verdict goes out, a fault no longer replaces it: it is kept,
    // and reported once the files are finished, with the status of an abort.
    {kVerdict, kFault, kVerdictFaulted, A::kKeepFault},
    {kVerdict, kHolderFault, kCutShort, A::kCutShort},
    {kVerdict, kOutputLost, kVerdict, A::kMarkOutputLost},
    {kVerdict, kFilesFinished, kEnded, A::kEndProcess},
    {kVerdictFaulted, kHolderFault, kCutShort, A::kCutShort},
    {kVerdictFaulted, kOutputLost, kVerdictFaulted, A::kNone},
    {kVerdictFaulted, kFilesFinished, kFaultReport, A::kReportFault},

    // A report under way: the files follow it, each under a patience.
    {kFaultReport, kHolderFault, kCutShort, A::kCutShort},
    {kFaultReport, kStandInFault, kFaultReport, A::kReportFault},
    {kFaultReport, kReportWritten, kFiles, A::kFinishFiles},
    {kFaultReport, kPatienceExpired, kCutShort, A::kCutShort},
    {kFaultReport, kOutputLost, kFaultReport, A::kNone},
    {kTimeoutReport, kHolderFault, kCutShort, A::kCutShort},
    {kTimeoutReport, kReportWritten, kFiles, A::kFinishFiles},
    {kTimeoutReport, kPatienceExpired, kCutShort, A::kCutShort},
    {kTimeoutReport, kOutputLost, kTimeoutReport, A::kNone},
    {kFiles, kHolderFault, kCutShort, A::kCutShort},
    {kFiles, kFilesFinished, kEnded, A::kEndProcess},
    {kFiles, kPatienceExpired, kCutShort, A::kCutShort},
    {kFiles, kOutputLost, kFiles, A::kNone},

    // A fault while cutting short, or while ending, leaves nothing to say.
    {kCutShort, kHolderFault, kEnded, A::kEndProcessAtOnce},
    {kCutShort, kOutputLost, kCutShort, A::kNone},
    // Code under test ended the process as it asked; a fault of the exiting
    // thread in what runs then (exit handlers, destructors) is still reported.
    {kEnded, kHolderFault, kFaultReport, A::kReportFault},
    {kEnded, kOutputLost, kEnded, A::kNone},
};
// clang-format on

constexpr std::array<std::string_view, 10> kStateNames = {
    "running",      "exiting",         "ending normally", "verdict",   "verdict, fault kept",
    "fault report", "time-out report", "files",           "cut short", "ended"};
constexpr std::array<std::string_view, 11> kEventNames = {
    "normal end",     "exit call",        "fault",      "holder's fault",
    "stand-in fault", "time-out",         "settled",    "report written",
    "files finished", "patience expired", "output lost"};

}  // namespace

EndStep NextEndStep(EndState state, EndEvent event) {
  for (const Row& row : kRows) {
    if (row.state == state && row.event == event) return {row.next, row.action};
  }
  return {state, A::kStandStill};
}

std::string_view EndStateName(EndState state) { return kStateNames[static_cast<int>(state)]; }
std::string_view EndEventName(EndEvent event) { return kEventNames[static_cast<int>(event)]; }

}  // namespace runner::crash
