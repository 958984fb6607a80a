// The runner's own voice on standard error: every complaint it makes about the
// command line, the run's files and its report, as one code per kind and one
// table of texts (complaints.cc). Each line starts with "testing: ".
#pragma once

#include <fmt/format.h>

#include <string>

namespace runner {

class Output;

enum class Complaint {
  kNoTestsToRun,
  kParallelNotPositive,
  kFuzzCacheDirMissing,
  kCoverProfileUnavailable,
  kListPatternInvalid,       // the pattern quoted, the compiler's message
  kSelectionPatternInvalid,  // the compiler's message, naming the option
  kShuffleInvalid,           // the decimal parser's name, the value quoted, the reason
  kProcessorListInvalid,     // the bad entry quoted
  kCannotOpen,               // the path, the system's reason
  kCannotWrite,              // the file as typed, the system's reason
  kCpuProfileNotStarted,     // the reason
  kTraceAlreadyRunning,
  kStandardOutputLost,  // the system's reason
  // A name of the entry's lists that breaks a rule: the list, the entry's
  // position from 1 and its name quoted, then what the rule needs.
  kEntryNameEmpty,
  kEntryNameBlank,
  kEntryNameSlash,
  kEntryNameConvention,  // the list again, the prefix its names take
  kEntryNameRepeated,    // the earlier entry's position and list
  kExecuteBeforeInitialize,
  kFuzzPatternInvalid,  // the pattern quoted, the compiler's message
  kFuzzMatchesMany,     // the targets' names
  kFuzzEngineMissing,   // the target's name
};

// "testing: " and the complaint's text with `args` in its places, without a
// line break.
std::string ComplaintTextOf(Complaint complaint, fmt::format_args args);

template <typename... Args>
std::string ComplaintText(Complaint complaint, const Args&... args) {
  return ComplaintTextOf(complaint, fmt::make_format_args(args...));
}

// Writes `text` to `err` as one line.
void WriteComplaintLine(Output& err, const std::string& text);

// Writes the complaint as one line.
template <typename... Args>
void Complain(Output& err, Complaint complaint, const Args&... args) {
  WriteComplaintLine(err, ComplaintText(complaint, args...));
}

}  // namespace runner
