/*
 * Drives the command line from one sorted table whose rows tie an option name to its kind, its
 * field in Options and its usage text. Reading looks each name up by binary search, parses the
 * value by kind and stores it through the row's member pointer; the help listing walks the same
 * table and takes its defaults from a fresh Options. Text options are stored unparsed, and the
 * functions at the end check or interpret some option values once reading is done, returning a
 * complaint or nothing.
 */
#include "runner/cli/options.h"

#include <fmt/format.h>

#include <algorithm>

#include "runner/cli/duration_text.h"
#include "runner/cli/quote.h"
#include "runner/report/complaints.h"

namespace runner {

using K = OptionKind;
using O = Options;

// The kind and the field's type must agree: on/off with bool, the integer and duration kinds with
// int64_t, unsigned with uint64_t, the two count-or-duration kinds with DurationOrCount, text with
// std::string. The compiler does not check this pairing; a mismatch throws from std::get when the
// option is read or listed. A new row also needs the array size raised here and in the header.
constexpr std::array<OptionRow, 30> kOptionTable = {{
    {"test.bench", K::kText, &O::bench, "run only benchmarks matching `regexp`"},
    {"test.benchmem", K::kOnOff, &O::benchmem, "print memory allocations for benchmarks"},
    {"test.benchtime", K::kDurationOrCount, &O::benchtime, "run each benchmark for duration `d`"},
    {"test.blockprofile", K::kText, &O::blockprofile,
     "write a profile of the time spent blocked on synchronization to `file` when the run ends"},
    {"test.blockprofilerate", K::kInteger, &O::blockprofilerate,
     "sampling `rate` of the -test.blockprofile profile; a negative rate writes no profile"},
    {"test.count", K::kUnsigned, &O::count, "run tests and benchmarks `n` times"},
    {"test.coverprofile", K::kText, &O::coverprofile, "write a coverage profile to `file`"},
    {"test.cpu", K::kText, &O::cpu, "comma-separated `list` of cpu counts to run each test with"},
    {"test.cpuprofile", K::kText, &O::cpuprofile, "write a cpu profile to `file`"},
    {"test.failfast", K::kOnOff, &O::failfast,
     "do not start new tests after the first test failure"},
    {"test.fuzz", K::kText, &O::fuzz, "run the fuzz test matching `regexp`"},
    {"test.fuzzcachedir", K::kText, &O::fuzzcachedir,
     "directory where interesting fuzzing inputs are stored; set only by the build tooling"},
    {"test.fuzzminimizetime", K::kDurationOrCountOrZero, &O::fuzzminimizetime,
     "time to spend minimizing a value after finding a failing input"},
    {"test.fuzztime", K::kDurationOrCount, &O::fuzztime,
     "time to spend fuzzing; default is to run indefinitely"},
    {"test.fuzzworker", K::kOnOff, &O::fuzzworker,
     "run as a fuzzing worker for a parent process; set only by the build tooling"},
    {"test.list", K::kText, &O::list,
     "list tests, examples, and benchmarks matching `regexp` then exit"},
    {"test.memprofile", K::kText, &O::memprofile, "write an allocation profile to `file`"},
    {"test.memprofilerate", K::kInteger, &O::memprofilerate,
     "sampling `rate` of the allocation profile; used only when above 0"},
    {"test.mutexprofile", K::kText, &O::mutexprofile,
     "write a mutex contention profile to the named file after execution"},
    {"test.mutexprofilefraction", K::kInteger, &O::mutexprofilefraction,
     "sampling fraction of the -test.mutexprofile profile; a negative value writes no profile"},
    {"test.outputdir", K::kText, &O::outputdir, "write profiles to `dir`"},
    {"test.paniconexit0", K::kOnOff, &O::paniconexit0,
     "turn a request from code under test to exit with status 0 into a fatal failure; set by "
     "the build tooling"},
    {"test.parallel", K::kInteger, &O::parallel, "run at most `n` tests in parallel"},
    {"test.run", K::kText, &O::run, "run only tests and examples matching `regexp`"},
    {"test.short", K::kOnOff, &O::short_mode, "run smaller test suite to save time"},
    {"test.shuffle", K::kText, &O::shuffle,
     "randomize the execution order of tests and benchmarks"},
    {"test.testlogfile", K::kText, &O::testlogfile,
     "write the log of test actions to `file`; for use only by the build tooling"},
    {"test.timeout", K::kDuration, &O::timeout,
     "panic test binary after duration `d` (default 0, timeout disabled)"},
    {"test.trace", K::kText, &O::trace, "write an execution trace to `file`"},
    {"test.v", K::kOnOff, &O::verbose, "verbose: print additional output"},
}};

// Lookup and the help listing rely on this order.
static_assert(std::ranges::adjacent_find(kOptionTable, std::ranges::greater_equal(),
                                         &OptionRow::name) == kOptionTable.end());

namespace {

// Why a value was refused, as the complaint about it says, by ValueError.
constexpr std::string_view kValueErrorReasons[] = {
    "",                    // kNone
    "parse error",         // kSyntax
    "value out of range",  // kRange
    "invalid count",       // kInvalidCount
    "invalid duration",    // kInvalidDuration
};
// The reasons are found by position, so they must stand in the order of the enumerators. This
// check catches a missing entry only while kInvalidDuration is the last enumerator.
static_assert(std::size(kValueErrorReasons) ==
              static_cast<std::size_t>(ValueError::kInvalidDuration) + 1);

// Matches whole names only. The search yields the first row not below `name`, which may be a
// different one: "test.benc" lands on "test.bench" and is refused by the comparison.
const OptionRow* FindOption(std::string_view name) {
  const auto it = std::ranges::lower_bound(kOptionTable, name, {}, &OptionRow::name);
  return it != kOptionTable.end() && it->name == name ? &*it : nullptr;
}

// Throws std::bad_variant_access when T is not the type the row's field points to, so callers pick
// T from the row's kind.
template <typename T>
T& FieldOf(const OptionRow& row, Options& options) {
  return options.*std::get<T Options::*>(row.field);
}

template <typename T>
const T& FieldOf(const OptionRow& row, const Options& options) {
  return options.*std::get<T Options::*>(row.field);
}

// How the value error reads for each valued kind, or nothing when the value was stored.
std::optional<std::string_view> Assign(const OptionRow& row, std::string_view value, Options& out) {
  // Each case parses into a local and stores only on success, so a refused value leaves the option
  // as it was.
  ValueError error = ValueError::kNone;
  switch (row.kind) {
    case K::kOnOff:  // read by the caller, which knows whether a value was given
      break;
    case K::kInteger: {
      int64_t parsed;
      if ((error = ParseInteger(value, parsed)) == ValueError::kNone) {
        FieldOf<int64_t>(row, out) = parsed;
      }
      break;
    }
    case K::kUnsigned: {
      uint64_t parsed;
      if ((error = ParseUnsigned(value, parsed)) == ValueError::kNone) {
        FieldOf<uint64_t>(row, out) = parsed;
      }
      break;
    }
    case K::kDuration: {
      int64_t parsed;
      // Every malformed duration, overflow included, reads as one parse error.
      if (ParseDuration(value, parsed) != ValueError::kNone) return "parse error";
      FieldOf<int64_t>(row, out) = parsed;
      break;
    }
    // The two kinds share field type and parser and differ only in whether zero is accepted.
    case K::kDurationOrCount:
    case K::kDurationOrCountOrZero: {
      const ZeroIs zero =
          row.kind == K::kDurationOrCountOrZero ? ZeroIs::kAllowed : ZeroIs::kRejected;
      DurationOrCount parsed;
      if ((error = ParseDurationOrCount(value, zero, parsed)) == ValueError::kNone) {
        FieldOf<DurationOrCount>(row, out) = parsed;
      }
      break;
    }
    // Cannot fail here: a bad pattern or list is stored as given and shows up only when it is
    // interpreted.
    case K::kText:
      FieldOf<std::string>(row, out) = std::string(value);
      break;
  }
  if (error == ValueError::kNone) return std::nullopt;
  return kValueErrorReasons[static_cast<std::size_t>(error)];
}

ReadResult Error(std::string message) { return {ReadResult::Kind::kError, std::move(message)}; }

// The argument name and the usage text with the back-quotes around that name removed. Without a
// back-quoted word the name comes from the kind.
std::pair<std::string_view, std::string> UnquoteUsage(const OptionRow& row) {
  // For "write a cpu profile to `file`" the name is "file" and the usage loses both quotes. With
  // no quote, or a single one, `close` ends up npos and the usage stays unchanged. The returned
  // name is a view into the row's usage, not a copy.
  const size_t open = row.usage.find('`');
  const size_t close = open == std::string_view::npos ? open : row.usage.find('`', open + 1);
  if (close != std::string_view::npos) {
    const std::string_view name = row.usage.substr(open + 1, close - open - 1);
    return {name,
            fmt::format("{}{}{}", row.usage.substr(0, open), name, row.usage.substr(close + 1))};
  }
  switch (row.kind) {
    case K::kOnOff:
      return {"", std::string(row.usage)};
    case K::kInteger:
      return {"int", std::string(row.usage)};
    case K::kUnsigned:
      return {"uint", std::string(row.usage)};
    case K::kDuration:
      return {"duration", std::string(row.usage)};
    case K::kText:
      return {"string", std::string(row.usage)};
    // No single type name fits a value that may be a duration or a count, so these fall through to
    // "value".
    case K::kDurationOrCount:
    case K::kDurationOrCountOrZero:
      break;
  }
  return {"value", std::string(row.usage)};
}

// " (default ...)" in the value's text form, or nothing for the kind's empty value.
std::string DefaultNote(const OptionRow& row, const Options& defaults) {
  // Compares the value itself, not its text, with a value-initialized T. So a timeout of 0 prints
  // nothing although its text would be "0s", while a count of 1 prints " (default 1)".
  const auto note = [](const auto& value, const auto& text) -> std::string {
    using T = std::decay_t<decltype(value)>;
    return value == T{} ? "" : fmt::format(" (default {})", text);
  };
  switch (row.kind) {
    case K::kOnOff: {
      const bool value = FieldOf<bool>(row, defaults);
      return note(value, value ? "true" : "false");
    }
    case K::kInteger: {
      const int64_t value = FieldOf<int64_t>(row, defaults);
      return note(value, std::to_string(value));
    }
    case K::kUnsigned: {
      const uint64_t value = FieldOf<uint64_t>(row, defaults);
      return note(value, std::to_string(value));
    }
    case K::kDuration: {
      const int64_t value = FieldOf<int64_t>(row, defaults);
      return note(value, DurationText(value));
    }
    case K::kDurationOrCount:
    case K::kDurationOrCountOrZero: {
      const DurationOrCount& value = FieldOf<DurationOrCount>(row, defaults);
      return note(value, DurationOrCountText(value));
    }
    case K::kText: {
      const std::string& value = FieldOf<std::string>(row, defaults);
      // Quoted so that a text default stands apart from the words around it.
      return note(value, Quote(value));
    }
  }
  return "";
}

// Keeps the later lines of a multi-line usage under its first line, which the caller has already
// indented.
void AppendIndented(std::string& out, std::string_view text) {
  for (const char c : text) {
    out += c;
    if (c == '\n') out += "    \t";
  }
}

}  // namespace

// Options are stored as they are read, so a repeated option keeps its last value, and after an
// error `out` still holds those read before it. Arguments left over after the stop are not
// reported to the caller.
ReadResult ReadCommandLine(std::span<const std::string_view> args, Options& out) {
  for (size_t next = 0; next < args.size();) {
    const std::string_view arg = args[next];
    if (arg.size() < 2 || arg[0] != '-') break;  // also "" and "-"
    const size_t dashes = arg[1] == '-' ? 2 : 1;
    if (arg.size() == dashes) break;  // "--": the arguments after it are not options
    std::string_view name = arg.substr(dashes);
    // `name` has at least one character here, since a lone dash or double dash has already ended
    // the loop. This refuses forms such as "---x" and "-=x".
    if (name[0] == '-' || name[0] == '=') return Error(fmt::format("bad flag syntax: {}", arg));
    ++next;

    // Stays empty when there is no "=", which differs from an empty value: "-test.run=" sets an
    // empty pattern, while "-test.run" takes the next argument.
    std::optional<std::string_view> value;
    // Cuts at the first "=" only, so "-test.run=A=b" gives the name "test.run" and the value
    // "A=b".
    if (const size_t equals = name.find('='); equals != std::string_view::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }
    const OptionRow* row = FindOption(name);
    if (row == nullptr) {
      // Asked only after the table lookup fails, so a row with one of these names would take
      // precedence. A value given with "=" is ignored.
      if (name == "help" || name == "h") return {ReadResult::Kind::kHelp, ""};
      return Error(fmt::format("flag provided but not defined: -{}", name));
    }

    // In "-test.v false" the option is turned on and "false" is left as the next argument, which
    // has no dash and so ends the reading.
    if (row->kind == K::kOnOff) {  // takes its value only after "="
      bool on = true;
      if (value && ParseOnOff(*value, on) != ValueError::kNone) {
        return Error(
            fmt::format("invalid boolean value {} for -{}: parse error", Quote(*value), name));
      }
      FieldOf<bool>(*row, out) = on;
      continue;
    }
    if (!value) {
      if (next == args.size()) return Error(fmt::format("flag needs an argument: -{}", name));
      // Takes the next argument whatever it looks like: "-test.run -test.v" makes "-test.v" the
      // pattern and does not turn on verbose output.
      value = args[next++];
    }
    if (const auto reason = Assign(*row, *value, out)) {
      return Error(fmt::format("invalid value {} for flag -{}: {}", Quote(*value), name, *reason));
    }
  }
  return {ReadResult::Kind::kOk, ""};
}

std::string HelpListing(std::string_view program, int64_t startup_processor_count) {
  Options defaults;
  // The field's own initializer is 0, which would print no default; with 8 processors the entry
  // ends in " (default 8)".
  defaults.parallel = startup_processor_count;
  std::string out = fmt::format("Usage of {}:\n", program);
  for (const OptionRow& row : kOptionTable) {
    const auto [argument, usage] = UnquoteUsage(row);
    std::string entry = fmt::format("  -{}", row.name);
    // On/off options have no argument name, so nothing follows the option's name on their line.
    if (!argument.empty()) fmt::format_to(std::back_inserter(entry), " {}", argument);
    // Only a one-letter on/off option would fit its usage on the same line.
    entry += entry.size() <= 4 ? "\t" : "\n    \t";
    AppendIndented(entry, usage);
    out += entry;
    out += DefaultNote(row, defaults);
    out += '\n';
  }
  return out;
}

std::optional<std::string> CheckParallel(const Options& options) {
  // The field starts at 0, so this passes only once the caller or the command line has set a
  // positive number.
  if (options.parallel >= 1) return std::nullopt;
  return ComplaintText(Complaint::kParallelNotPositive);
}

std::optional<std::string> CheckFuzzCacheDir(const Options& options) {
  // The directory matters only when a fuzz pattern is given; without one, a missing directory is
  // no complaint.
  if (options.fuzz.empty() || !options.fuzzcachedir.empty()) return std::nullopt;
  return ComplaintText(Complaint::kFuzzCacheDirMissing);
}

std::string ListPatternComplaint(std::string_view pattern, std::string_view compiler_message) {
  return ComplaintText(Complaint::kListPatternInvalid, Quote(pattern), compiler_message);
}

std::optional<std::string> ReadShuffle(std::string_view value, ShuffleSetting& out) {
  const ValueError error = ParseShuffle(value, out);
  if (error == ValueError::kNone) return std::nullopt;
  // Only a range error is told apart; every other parse failure reads as "invalid syntax".
  return ComplaintText(Complaint::kShuffleInvalid, kParseDecimalLabel, Quote(value),
                       error == ValueError::kRange ? "value out of range" : "invalid syntax");
}

std::optional<std::string> ReadProcessorList(std::string_view value,
                                             int64_t current_processor_count,
                                             std::vector<int64_t>& out) {
  // Parsed into a local list, so `out` keeps its contents when an entry is bad; on success it is
  // replaced, not appended to.
  std::vector<int64_t> counts;
  if (const auto bad_entry = ParseProcessorList(value, counts)) {
    return ComplaintText(Complaint::kProcessorListInvalid, Quote(*bad_entry));
  }
  // Ensures that a successful call gives at least one count, so a loop over the list makes at
  // least one pass.
  if (counts.empty()) counts.push_back(current_processor_count);
  out = std::move(counts);
  return std::nullopt;
}

}  // namespace runner
