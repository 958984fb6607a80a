/*
 * Turns a complaint code and its arguments into the text of one message. The code is used directly
 * as an index into a constant table of formats, so the table has to follow the enum exactly; two
 * compile-time checks hold it to that. The chosen format is then filled in at run time and
 * returned with the common prefix, leaving the line break and the writing to the caller.
 */
#include "runner/report/complaints.h"

#include <iterator>
#include <string_view>

namespace runner {
namespace {

// The code is stored beside its text only so that the order can be checked at compile time; the
// lookup itself never reads it.
struct ComplaintRow {
  Complaint code;
  std::string_view text;  // a format: {} stands for each argument in turn
};

// A new row goes at the same place as its code in the enum. The number and order of the {} in a
// text must match what the callers pass: kCannotOpen takes the path first, then the reason.
constexpr ComplaintRow kComplaints[] = {
    {Complaint::kNoTestsToRun, "warning: no tests to run"},
    {Complaint::kParallelNotPositive, "-parallel can only be given a positive integer"},
    {Complaint::kFuzzCacheDirMissing, "-test.fuzzcachedir must be set if -test.fuzz is set"},
    {Complaint::kCoverProfileUnavailable,
     "cannot use -test.coverprofile because test binary was not built with coverage enabled"},
    {Complaint::kListPatternInvalid, "invalid regexp in -test.list ({}): {}"},
    {Complaint::kSelectionPatternInvalid, "invalid regexp for {}"},
    {Complaint::kShuffleInvalid,
     "-shuffle should be \"off\", \"on\", or a valid integer: {}: parsing {}: {}"},
    {Complaint::kProcessorListInvalid, "invalid value {} for -test.cpu"},
    {Complaint::kCannotOpen, "open {}: {}"},
    {Complaint::kCannotWrite, "can't write {}: {}"},
    {Complaint::kCpuProfileNotStarted, "can't start cpu profile: {}"},
    {Complaint::kTraceAlreadyRunning, "can't start tracing: a trace is already running"},
    {Complaint::kStandardOutputLost, "can't write standard output: {}"},
    {Complaint::kEntryNameEmpty, "the entry's {}, entry {} ({}): a name may not be empty"},
    {Complaint::kEntryNameBlank,
     "the entry's {}, entry {} ({}): a name may not hold a blank, which a selection pattern "
     "turns into \"_\": no pattern could select it"},
    {Complaint::kEntryNameSlash,
     "the entry's {}, entry {} ({}): a name may not hold \"/\", which parts the levels of a "
     "child's name: no pattern could select the entry alone"},
    {Complaint::kEntryNameConvention,
     "the entry's {}, entry {} ({}): the names of {} are \"{}\" followed by nothing or by a "
     "word that does not begin with a lower-case letter"},
    {Complaint::kEntryNameRepeated,
     "the entry's {}, entry {} ({}): the name is already that of entry {} of the {}: each name "
     "stands once, or selections, listings and reports could not tell them apart"},
    {Complaint::kExecuteBeforeInitialize,
     "runner::Run::Execute was called before runner::Initialize, so the command line was not "
     "read: call runner::Initialize(argc, argv) first in the entry"},
    {Complaint::kFuzzPatternInvalid, "invalid regexp in -test.fuzz ({}): {}"},
    {Complaint::kFuzzMatchesMany,
     "will not fuzz, -test.fuzz matches more than one fuzz target: {}"},
    {Complaint::kFuzzEngineMissing,
     "cannot fuzz {}: this executable was built without a fuzzing engine; build it with the "
     "fuzzing preset (cmake --preset libfuzzer, see the README's section on fuzzing)"},
};

// Rows stand in the order of the codes, so a code is its row's index.
constexpr bool RowsInCodeOrder() {
  // A row left out or swapped in the middle shifts the codes after it, so the first row whose code
  // differs from its index stops the build.
  for (std::size_t i = 0; i < std::size(kComplaints); ++i) {
    if (static_cast<std::size_t>(kComplaints[i].code) != i) return false;
  }
  return true;
}
static_assert(RowsInCodeOrder());
// Catches what the order check cannot: without its last row the table would still be in order, but
// one row short. The check counts up to kFuzzEngineMissing, so a code added after that one has to
// take its place here.
static_assert(std::size(kComplaints) ==
              static_cast<std::size_t>(Complaint::kFuzzEngineMissing) + 1);

}  // namespace

std::string ComplaintTextOf(Complaint complaint, fmt::format_args args) {
  std::string text = "testing: ";
  // The format is picked at run time, so the compiler cannot match it against the arguments: too
  // few of them make fmt throw format_error, and surplus ones are ignored. Braces inside an
  // argument are copied as plain text.
  fmt::vformat_to(std::back_inserter(text), kComplaints[static_cast<std::size_t>(complaint)].text,
                  args);
  return text;
}

}  // namespace runner
