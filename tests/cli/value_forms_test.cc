/*
 * Tests the parsers that turn option values into booleans, integers, durations, counts, processor
 * lists and shuffle settings. The single-value parsers share one shape, text in, an output
 * parameter and a ValueError back, so ExpectParses can run their tables. The parsers with richer
 * results have loops of their own. Throughout, the output starts at a marker value, which must be
 * replaced on success and left untouched on failure.
 */
#include "runner/cli/value_forms.h"

#include <gtest/gtest.h>

#include <limits>

namespace runner {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kSecond = 1'000'000'000;
constexpr auto kNone = ValueError::kNone;
constexpr auto kSyntax = ValueError::kSyntax;
constexpr auto kRange = ValueError::kRange;

// Every parser must leave its output alone when it fails; the sentinel shows it did.
template <typename T>
struct Case {
  std::string_view text;
  // kSyntax means malformed text; kRange means well-formed digits whose value does not fit the
  // type.
  ValueError error;
  T value;  // the result when error is kNone
};

// T is deduced from both the case and the sentinel, so the two types must agree exactly; a plain
// -5 next to Case<int64_t> would not compile. Choose a sentinel that no successful row expects, or
// a parser that forgets to write its output could pass.
template <typename T, typename Parse>
void ExpectParses(const Case<T>& c, Parse parse, T sentinel) {
  T out = sentinel;
  EXPECT_EQ(parse(c.text, out), c.error) << "text: \"" << c.text << "\"";
  EXPECT_EQ(out, c.error == kNone ? c.value : sentinel) << "text: \"" << c.text << "\"";
}

TEST(ValueFormsTest, OnOffAcceptsOnlyTheTwelveWords) {
  const Case<bool> cases[] = {
      {"1", kNone, true},      {"t", kNone, true},      {"T", kNone, true},
      {"true", kNone, true},   {"TRUE", kNone, true},   {"True", kNone, true},
      {"0", kNone, false},     {"f", kNone, false},     {"F", kNone, false},
      {"false", kNone, false}, {"FALSE", kNone, false}, {"False", kNone, false},
      {"yes", kSyntax, {}},    {"", kSyntax, {}},       {"tRUE", kSyntax, {}},
      {" true", kSyntax, {}},  {"2", kSyntax, {}},
  };
  // A bool has no spare value to serve as a marker, so each row runs from both starting values.
  // Between them they show that a success writes its result and that a failure changes nothing.
  for (const auto& c : cases) {
    ExpectParses(c, ParseOnOff, true);
    ExpectParses(c, ParseOnOff, false);
  }
}

// A leading 0 means octal, so "017" is 1 * 8 + 7 = 15 and "08" is malformed. An underscore may
// stand between digits or right after a prefix, but not first, last or doubled. The negative range
// reaches one further than the positive: 9223372036854775808 fits only with a minus sign, in
// decimal or in hex.
TEST(ValueFormsTest, IntegerTakesPrefixesUnderscoresAndTheInt64Range) {
  const Case<int64_t> cases[] = {
      {"0", kNone, 0},
      {"-0", kNone, 0},
      {"+7", kNone, 7},
      {"-42", kNone, -42},
      {"017", kNone, 15},
      {"0o17", kNone, 15},
      {"0O17", kNone, 15},
      {"0x1F", kNone, 31},
      {"0X1f", kNone, 31},
      {"0b101", kNone, 5},
      {"0B1", kNone, 1},
      {"1_000", kNone, 1000},
      {"0x_1f", kNone, 31},
      {"0_17", kNone, 15},
      {"9223372036854775807", kNone, kMax},
      {"-9223372036854775808", kNone, kMin},
      {"-0x8000000000000000", kNone, kMin},
      {"", kSyntax, 0},
      {"+", kSyntax, 0},
      {"--1", kSyntax, 0},
      {" 1", kSyntax, 0},
      {"1.0", kSyntax, 0},
      {"08", kSyntax, 0},
      {"0x", kSyntax, 0},
      {"0b2", kSyntax, 0},
      {"0xg", kSyntax, 0},
      {"1__0", kSyntax, 0},
      {"_1", kSyntax, 0},
      {"1_", kSyntax, 0},
      {"0x_", kSyntax, 0},
      {"9223372036854775808", kRange, 0},
      {"-9223372036854775809", kRange, 0},
      {"0x1_0000_0000_0000_0000", kRange, 0},
      {"99999999999999999999x", kRange, 0},  // the first problem met decides
  };
  for (const auto& c : cases) ExpectParses(c, ParseInteger, int64_t{-5});
}

// Even a plus sign is a syntax error here, unlike in ParseInteger.
TEST(ValueFormsTest, UnsignedTakesNoSignAndTheUint64Range) {
  const Case<uint64_t> cases[] = {
      {"0", kNone, 0},    {"0x10", kNone, 16},
      {"1_0", kNone, 10}, {"18446744073709551615", kNone, std::numeric_limits<uint64_t>::max()},
      {"-1", kSyntax, 0}, {"+1", kSyntax, 0},
      {"", kSyntax, 0},   {"18446744073709551616", kRange, 0},
  };
  for (const auto& c : cases) ExpectParses(c, ParseUnsigned, uint64_t{5});
}

// There are no prefixes or underscores in this form, and leading zeros do not switch to octal:
// "007" is 7 and "0x10" is malformed.
TEST(ValueFormsTest, DecimalTakesASignAndDigitsOnly) {
  const Case<int64_t> cases[] = {
      {"+5", kNone, 5},
      {"-5", kNone, -5},
      {"007", kNone, 7},
      {"-9223372036854775808", kNone, kMin},
      {"", kSyntax, 0},
      {"-", kSyntax, 0},
      {"0x10", kSyntax, 0},
      {"1_0", kSyntax, 0},
      {"OFF", kSyntax, 0},
      {"9223372036854775808", kRange, 0},
      {"99999999999999999999", kRange, 0},
  };
  for (const auto& c : cases) ExpectParses(c, ParseDecimal, int64_t{-1});
}

// Each number is scaled by its unit and the parts are added, so "1h30m" is 3600 + 1800 = 5400
// seconds. Fractions are exact down to the nanosecond: a billionth of an hour is 3600 ns. The sign
// has to be taken into account before the range check, because 2562047h47m16.854775808s fits only
// when negative. Unit names are case-sensitive.
TEST(ValueFormsTest, DurationSumsUnitsExactlyAndRejectsOverflow) {
  const Case<int64_t> cases[] = {
      {"0", kNone, 0},
      {"+0", kNone, 0},
      {"-0", kNone, 0},
      {"1ns", kNone, 1},
      {"1us", kNone, 1'000},
      {"1\u00b5s", kNone, 1'000},  // micro sign
      {"1\u03bcs", kNone, 1'000},  // Greek mu
      {"1ms", kNone, 1'000'000},
      {"1s", kNone, kSecond},
      {"1m", kNone, 60 * kSecond},
      {"1h", kNone, 3600 * kSecond},
      {"1h30m", kNone, 5400 * kSecond},
      {"1.5s", kNone, kSecond + kSecond / 2},
      {".5s", kNone, kSecond / 2},
      {"5.s", kNone, 5 * kSecond},
      {"-1.5h", kNone, -5400 * kSecond},
      {"1.000000001h", kNone, 3600 * kSecond + 3600},
      {"0.123456789123456789123s", kNone, 123'456'789},  // surplus digits are truncated
      {"300ms1ns", kNone, 300'000'001},
      {"2562047h47m16.854775807s", kNone, kMax},
      {"-2562047h47m16.854775808s", kNone, kMin},
      {"-9223372036854775808ns", kNone, kMin},
      {"", kSyntax, 0},
      {"+", kSyntax, 0},
      {"1", kSyntax, 0},    // no unit
      {"1.5", kSyntax, 0},  // no unit
      {"00", kSyntax, 0},   // only a bare 0 needs no unit
      {"s", kSyntax, 0},
      {".s", kSyntax, 0},
      {"1x", kSyntax, 0},
      {"0x10", kSyntax, 0},
      {"1 s", kSyntax, 0},
      {"1e3s", kSyntax, 0},
      {"1S", kSyntax, 0},
      {"2562047h47m16.854775808s", kRange, 0},
      {"9223372036854775808ns", kRange, 0},
      {"99999999999999999999ns", kRange, 0},
      {"2562048h", kRange, 0},
  };
  for (const auto& c : cases) ExpectParses(c, ParseDuration, int64_t{-7});
}

// A final x makes the text a count, and everything else is read as a duration. So "0x" is a count
// of zero, while "0x10" ends in 0 and fails as a duration rather than being read as hex. Errors
// name just the form that was tried: twenty nines followed by x give kInvalidCount, not kRange.
// kAllowed admits zero in both forms but still rejects negatives.
TEST(ValueFormsTest, DurationOrCountDecidesByTheTrailingX) {
  // Every field is set to something that the expected values do not combine, so a parsed "1s" must
  // reset is_count and count as well as write the nanoseconds.
  const DurationOrCount sentinel{.is_count = true, .count = 7, .nanoseconds = 7};
  const DurationOrCount count100{.is_count = true, .count = 100};
  const DurationOrCount count5{.is_count = true, .count = 5};
  const DurationOrCount count0{.is_count = true, .count = 0};
  const DurationOrCount second{.nanoseconds = kSecond};
  const DurationOrCount zero{};
  const struct {
    std::string_view text;
    ZeroIs zero;
    ValueError error;
    DurationOrCount value;
  } cases[] = {
      {"100x", ZeroIs::kRejected, kNone, count100},
      {"+5x", ZeroIs::kRejected, kNone, count5},
      {"1s", ZeroIs::kRejected, kNone, second},
      {"0", ZeroIs::kRejected, ValueError::kInvalidDuration, {}},
      {"0s", ZeroIs::kRejected, ValueError::kInvalidDuration, {}},
      {"0x", ZeroIs::kRejected, ValueError::kInvalidCount, {}},
      {"0x10", ZeroIs::kRejected, ValueError::kInvalidDuration, {}},
      {"-1x", ZeroIs::kRejected, ValueError::kInvalidCount, {}},
      {"-1s", ZeroIs::kRejected, ValueError::kInvalidDuration, {}},
      {"x", ZeroIs::kRejected, ValueError::kInvalidCount, {}},
      {"1.5x", ZeroIs::kRejected, ValueError::kInvalidCount, {}},
      {"1_0x", ZeroIs::kRejected, ValueError::kInvalidCount, {}},
      {"99999999999999999999x", ZeroIs::kRejected, ValueError::kInvalidCount, {}},
      {"5", ZeroIs::kRejected, ValueError::kInvalidDuration, {}},
      {"0x", ZeroIs::kAllowed, kNone, count0},
      {"0", ZeroIs::kAllowed, kNone, zero},
      {"-1x", ZeroIs::kAllowed, ValueError::kInvalidCount, {}},
      {"-1ns", ZeroIs::kAllowed, ValueError::kInvalidDuration, {}},
  };
  for (const auto& c : cases) {
    DurationOrCount out = sentinel;
    EXPECT_EQ(ParseDurationOrCount(c.text, c.zero, out), c.error) << c.text;
    // A success replaces the whole value: no count survives into a duration.
    EXPECT_EQ(out, c.error == kNone ? c.value : sentinel) << c.text;
  }
}

// A default-constructed value is a duration of zero, not a count, and therefore prints as "0s".
TEST(ValueFormsTest, DurationOrCountTextShowsTheVariantHeld) {
  EXPECT_EQ(DurationOrCountText({.is_count = true, .count = 100}), "100x");
  EXPECT_EQ(DurationOrCountText({.nanoseconds = kSecond}), "1s");
  EXPECT_EQ(DurationOrCountText({.nanoseconds = 60 * kSecond}), "1m0s");
  EXPECT_EQ(DurationOrCountText({}), "0s");
}

// Blanks around an entry are dropped but blanks within it are not, so " 1 2 " is the single bad
// entry "1 2". Entries are positive decimal numbers, which rules out "0" and "0x10". A list
// without entries succeeds with an empty result; no default is filled in at this level.
TEST(ValueFormsTest, ProcessorListSkipsBlanksAndEmptyEntries) {
  const struct {
    std::string_view text;
    std::vector<int64_t> counts;
    // Holds the first entry that could not be used, already trimmed; an empty optional means
    // success.
    std::optional<std::string_view> bad_entry;
  } cases[] = {
      {"1,2,4", {1, 2, 4}, {}}, {"1,,2", {1, 2}, {}}, {" 2 ", {2}, {}}, {"\t8\n, 1", {8, 1}, {}},
      {"+3", {3}, {}},          {"", {}, {}},         {" , ,", {}, {}}, {"0", {}, "0"},
      {"2,0", {}, "0"},         {"1, x ,2", {}, "x"}, {"-1", {}, "-1"}, {" 1 2 ", {}, "1 2"},
      {"0x10", {}, "0x10"},
  };
  for (const auto& c : cases) {
    // The 99 tells replacing from appending: "1,2,4" must give exactly those three counts. In
    // "2,0" the 2 is read before the failure and must not reach the output either.
    std::vector<int64_t> out = {99};
    EXPECT_EQ(ParseProcessorList(c.text, out), c.bad_entry) << c.text;
    EXPECT_EQ(out, c.bad_entry ? std::vector<int64_t>{99} : c.counts) << c.text;
  }
}

// Text other than the two lowercase words has to be a decimal integer, so "On" and "0x10" are
// syntax errors. The mode and seed columns are not used in failing rows.
TEST(ValueFormsTest, ShuffleIsOffOnOrASeed) {
  using Mode = ShuffleSetting::Mode;
  const struct {
    std::string_view text;
    ValueError error;
    Mode mode;
    int64_t seed;
  } cases[] = {
      {"off", kNone, Mode::kOff, 0},
      {"on", kNone, Mode::kOn, 0},
      {"42", kNone, Mode::kSeed, 42},
      {"-7", kNone, Mode::kSeed, -7},
      {"OFF", kSyntax, {}, 0},
      {"On", kSyntax, {}, 0},
      {"", kSyntax, {}, 0},
      {"0x10", kSyntax, {}, 0},
      {"99999999999999999999", kRange, {}, 0},
  };
  for (const auto& c : cases) {
    // Starting with a seed of 123 shows that "off" and "on" also clear the seed to 0 and do not
    // just change the mode.
    ShuffleSetting out{Mode::kSeed, 123};
    EXPECT_EQ(ParseShuffle(c.text, out), c.error) << c.text;
    EXPECT_EQ(out.mode, c.error == kNone ? c.mode : Mode::kSeed) << c.text;
    EXPECT_EQ(out.seed, c.error == kNone ? c.seed : 123) << c.text;
  }
}

}  // namespace
}  // namespace runner
