// Exact parsers for the value forms of the command line. Each returns why it failed and leaves its
// output untouched then; none throws, allocates on failure or keeps state.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runner {

enum class ValueError {
  kNone,
  kSyntax,           // the text is not in the form
  kRange,            // in form, but outside the type's range
  kInvalidCount,     // duration-or-count: the count before "x" is bad
  kInvalidDuration,  // duration-or-count: the duration is bad
};

// "1", "t", "T", "true", "TRUE", "True" and "0", "f", "F", "false", "FALSE", "False".
ValueError ParseOnOff(std::string_view text, bool& out);

// Optional sign; decimal, 0x/0X hex, 0o/0O or bare-leading-0 octal, 0b/0B binary; single
// underscores between digits and after a prefix. kRange outside int64.
ValueError ParseInteger(std::string_view text, int64_t& out);

// As ParseInteger without a sign, over the uint64 range.
ValueError ParseUnsigned(std::string_view text, uint64_t& out);

// Optional sign and decimal digits only: the form of counts, seeds and processor counts.
ValueError ParseDecimal(std::string_view text, int64_t& out);
// How messages name ParseDecimal.
inline constexpr std::string_view kParseDecimalLabel = "ParseDecimal";

// Optional sign, then one or more numbers, each with an optional fraction and a unit out of
// ns, us, µs (U+00B5), μs (U+03BC), ms, s, m, h ("1h30m", "1.5s"); or a bare "0". kSyntax for any
// text out of form, kRange when the sum leaves the int64 range.
ValueError ParseDuration(std::string_view text, int64_t& nanoseconds);

// Either an exact iteration count ("100x") or a span of time; never both.
struct DurationOrCount {
  bool is_count = false;
  int64_t count = 0;
  int64_t nanoseconds = 0;

  friend bool operator==(const DurationOrCount&, const DurationOrCount&) = default;
};

enum class ZeroIs { kRejected, kAllowed };

// A text ending in "x" is a count (ParseDecimal form, at least 1, or 0 when allowed), failing with
// kInvalidCount; any other text is a duration (above 0, or 0 when allowed), failing with
// kInvalidDuration. Negative values fail either way.
ValueError ParseDurationOrCount(std::string_view text, ZeroIs zero, DurationOrCount& out);

// "%dx" for a count, the duration text form otherwise.
std::string DurationOrCountText(const DurationOrCount& value);

// A ","-separated list of processor counts. Blanks (ASCII white space) around an entry are dropped
// and empty entries skipped; each other entry must be a decimal integer above 0. On failure
// returns the offending entry, without its blanks. A list without entries yields an empty vector.
std::optional<std::string_view> ParseProcessorList(std::string_view text,
                                                   std::vector<int64_t>& out);

struct ShuffleSetting {
  enum class Mode { kOff, kOn, kSeed };
  Mode mode = Mode::kOff;
  int64_t seed = 0;  // with kSeed only; kOn leaves the seed to the caller's clock
};

// "off", "on" (case-sensitive) or a seed in ParseDecimal form, whose error it returns.
ValueError ParseShuffle(std::string_view text, ShuffleSetting& out);

}  // namespace runner
