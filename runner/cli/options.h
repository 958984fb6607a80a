// The runner's command line: its option table, reading the arguments, the help listing, and the
// complaints of the start-up checks that look at option values alone.

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runner/cli/value_forms.h"

namespace runner {

// One field per option; the initializers are the defaults the help listing shows.
struct Options {
  std::string bench;
  bool benchmem = false;
  DurationOrCount benchtime{.nanoseconds = 1'000'000'000};
  std::string blockprofile;
  int64_t blockprofilerate = 1;
  uint64_t count = 1;
  std::string coverprofile;
  std::string cpu;
  std::string cpuprofile;
  bool failfast = false;
  std::string fuzz;
  std::string fuzzcachedir;
  DurationOrCount fuzzminimizetime{.nanoseconds = 60'000'000'000};
  DurationOrCount fuzztime;
  bool fuzzworker = false;
  std::string list;
  std::string memprofile;
  int64_t memprofilerate = 0;
  std::string mutexprofile;
  int64_t mutexprofilefraction = 1;
  std::string outputdir;
  bool paniconexit0 = false;
  int64_t parallel = 0;  // the caller sets the processor count at start-up before reading
  std::string run;
  bool short_mode = false;
  std::string shuffle = "off";
  std::string testlogfile;
  int64_t timeout = 0;  // nanoseconds
  std::string trace;
  bool verbose = false;

  friend bool operator==(const Options&, const Options&) = default;
};

enum class OptionKind {
  kOnOff,
  kInteger,
  kUnsigned,
  kDuration,
  kDurationOrCount,
  kDurationOrCountOrZero,
  kText,  // patterns, paths, the processor list and the shuffle word, checked later
};

using OptionField = std::variant<bool Options::*, int64_t Options::*, uint64_t Options::*,
                                 DurationOrCount Options::*, std::string Options::*>;

// The argument name and the default that the help listing prints follow from the usage text and
// from the field's initializer, so the row does not repeat them.
struct OptionRow {
  std::string_view name;  // as typed after the dash
  OptionKind kind;
  OptionField field;
  std::string_view usage;  // a back-quoted word in it is the argument name
};

// Sorted by name in byte order, the order of the help listing.
extern const std::array<OptionRow, 30> kOptionTable;

struct ReadResult {
  enum class Kind { kOk, kHelp, kError };
  Kind kind = Kind::kOk;
  std::string message;  // with kError; without a trailing line break
};

// Reads options from `args` (the arguments after the program path) into `out`, stopping at the
// first argument that is not an option, after a lone "--", or at the first error.
ReadResult ReadCommandLine(std::span<const std::string_view> args, Options& out);

// The listing shown for help and after option errors; `program` is how the executable was
// started, `startup_processor_count` the default shown for -test.parallel.
std::string HelpListing(std::string_view program, int64_t startup_processor_count);

// Complaints of the start-up checks, each without a trailing line break, or nothing when the
// value passes.
std::optional<std::string> CheckParallel(const Options& options);
std::optional<std::string> CheckFuzzCacheDir(const Options& options);
std::string ListPatternComplaint(std::string_view pattern, std::string_view compiler_message);
std::optional<std::string> ReadShuffle(std::string_view value, ShuffleSetting& out);
// A list without entries gives one pass with `current_processor_count`.
std::optional<std::string> ReadProcessorList(std::string_view value,
                                             int64_t current_processor_count,
                                             std::vector<int64_t>& out);

}  // namespace runner
