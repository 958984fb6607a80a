// Each value parser of the command line, chosen by the first byte of the input;
// the rest is the text. Beyond not crashing: a failed parse leaves its output
// alone, a value's text form reads back to the same value, and parsers that
// share a form agree on it. Decimal reading is held against std::from_chars.
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/property.h"
#include "runner/cli/duration_text.h"
#include "runner/cli/value_forms.h"

namespace {

using fuzz::Require;
using namespace runner;

// Put into outputs before a parse, so that a write made by a failing parser shows up as a changed
// value.
constexpr int64_t kSentinel = 0x5eed;

// Accepts at most one sign, then either a lone 0 or digits that do not start with 0. So "0" and
// "-7" pass, while "", "+", "007" and "0x1f" do not.
bool IsDecimalWithoutLeadingZero(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  if (text.empty() || (text[0] == '0' && text.size() > 1)) return false;
  return text.find_first_not_of("0123456789") == std::string_view::npos;
}

void CheckOnOff(std::string_view text) {
  static constexpr std::string_view kOn[] = {"1", "t", "T", "true", "TRUE", "True"};
  static constexpr std::string_view kOff[] = {"0", "f", "F", "false", "FALSE", "False"};
  bool on_word = false, off_word = false;
  for (std::string_view w : kOn) on_word |= text == w;
  for (std::string_view w : kOff) off_word |= text == w;
  // A bool has no spare value to act as a sentinel, so both starting values are tried. A failing
  // parser that wrote false would go unnoticed if out had started as false.
  for (const bool sentinel : {false, true}) {
    bool out = sentinel;
    const ValueError error = ParseOnOff(text, out);
    Require((error == ValueError::kNone) == (on_word || off_word), "exactly the twelve words");
    Require(error == ValueError::kNone || error == ValueError::kSyntax, "only a syntax error");
    Require(out == (on_word    ? true
                    : off_word ? false
                               : sentinel),
            "the word's value, or untouched");
  }
}

// Failure and success are checked apart: a failure must leave the sentinel, and a success must
// survive being printed in decimal and parsed again.
void CheckInteger(std::string_view text) {
  int64_t value = kSentinel;
  const ValueError error = ParseInteger(text, value);
  if (error != ValueError::kNone) {
    Require(value == kSentinel, "a failed integer leaves its output alone");
    Require(error == ValueError::kSyntax || error == ValueError::kRange, "integer errors");
    return;
  }
  int64_t back = kSentinel;
  Require(ParseInteger(std::to_string(value), back) == ValueError::kNone && back == value,
          "an integer's decimal form reads back");
  // Left unset because it is read only after ParseDecimal has succeeded.
  int64_t decimal;
  if (IsDecimalWithoutLeadingZero(text) && ParseDecimal(text, decimal) == ValueError::kNone) {
    Require(decimal == value, "plain decimals read the same as integers");
  }
}

// The signed parser reads the same text up front, because both the failure and the success branch
// compare against its result.
void CheckUnsigned(std::string_view text) {
  uint64_t value = kSentinel;
  const ValueError error = ParseUnsigned(text, value);
  int64_t as_signed = kSentinel;
  const ValueError signed_error = ParseInteger(text, as_signed);
  if (error != ValueError::kNone) {
    Require(value == kSentinel, "a failed unsigned leaves its output alone");
    Require(error == ValueError::kSyntax || error == ValueError::kRange, "unsigned errors");
    // Without a sign both read the same digits: a syntax error in one is one in the other.
    if (error == ValueError::kSyntax && !text.starts_with('+') && !text.starts_with('-')) {
      Require(signed_error == ValueError::kSyntax, "the same syntax as integers");
    }
    return;
  }
  Require(!text.starts_with('+') && !text.starts_with('-'), "no sign on an unsigned");
  uint64_t back = kSentinel;
  Require(ParseUnsigned(std::to_string(value), back) == ValueError::kNone && back == value,
          "an unsigned's decimal form reads back");
  // The split is at the largest int64: 9223372036854775807 must read the same from both parsers,
  // while 9223372036854775808 must be a range error from the signed one. The casts keep the
  // comparisons in unsigned arithmetic.
  if (value <= static_cast<uint64_t>(INT64_MAX)) {
    Require(signed_error == ValueError::kNone && static_cast<uint64_t>(as_signed) == value,
            "within int64 an integer reads the same");
  } else {
    Require(signed_error == ValueError::kRange, "beyond int64 an integer is out of range");
  }
}

// Digits are read left to right and the first problem met decides: a run of
// digits whose magnitude passes 2^63 (what a negative value can hold) is out of
// range even when a bad character follows it; the sign's own limit is applied
// once the text has been read.
void CheckDecimal(std::string_view text) {
  int64_t value = kSentinel;
  const ValueError error = ParseDecimal(text, value);

  // from_chars takes a '-' but no '+'.
  std::string_view signed_digits = text;
  // Once the plus is gone, a minus may be next, as in "+-5". The test on the original text below
  // stops that from counting as a sign, so the body stays "-5", its digit run is empty, and a
  // syntax error is expected.
  if (signed_digits.starts_with('+')) signed_digits.remove_prefix(1);
  const bool minus = signed_digits.starts_with('-') && !text.starts_with('+');
  const std::string_view body = signed_digits.substr(minus ? 1 : 0);
  // When the body is all digits the search gives npos, and substr then takes the whole body.
  const std::string_view run = body.substr(0, body.find_first_not_of("0123456789"));
  ValueError expected_error = ValueError::kSyntax;
  int64_t expected = 0;
  if (!run.empty()) {
    // The run is tried as a negative number because that side reaches 2^63. So
    // "9223372036854775808x" passes this step and is a syntax error for its x, while
    // "9223372036854775809x" is already out of range.
    const std::string negated_run = "-" + std::string(run);
    int64_t ignored;
    if (std::from_chars(negated_run.data(), negated_run.data() + negated_run.size(), ignored).ec ==
        std::errc::result_out_of_range) {
      // Digits followed by something else match neither branch and keep the syntax error set
      // above.
      expected_error = ValueError::kRange;
    } else if (run.size() == body.size()) {
      // The body is the tail of signed_digits, so both end here, and reading from the start of
      // signed_digits includes the minus. This is where the sign's own limit applies:
      // 9223372036854775808 fails without a minus and fits with one.
      const char* last = body.data() + body.size();
      expected_error = std::from_chars(signed_digits.data(), last, expected).ec == std::errc()
                           ? ValueError::kNone
                           : ValueError::kRange;
    }
  }
  Require(error == expected_error, "the error from_chars finds first");
  Require(value == (error == ValueError::kNone ? expected : kSentinel),
          "the value from_chars reads, or untouched");
}

void CheckDuration(std::string_view text) {
  int64_t value = kSentinel;
  const ValueError error = ParseDuration(text, value);
  if (error != ValueError::kNone) {
    Require(value == kSentinel, "a failed duration leaves its output alone");
    Require(error == ValueError::kSyntax || error == ValueError::kRange, "duration errors");
    return;
  }
  int64_t back = kSentinel;
  Require(ParseDuration(DurationText(value), back) == ValueError::kNone && back == value,
          "a duration's text form reads back");
  // Limited to text without a sign, since putting a minus before an existing sign would make a
  // different form.
  if (!text.starts_with('+') && !text.starts_with('-')) {
    int64_t negated = kSentinel;
    Require(
        ParseDuration("-" + std::string(text), negated) == ValueError::kNone && negated == -value,
        "a minus sign negates a duration");
  }
}

// Each text is parsed under both rules for zero, and the rule changes only the least value
// accepted in the checks below.
void CheckDurationOrCount(std::string_view text) {
  for (const ZeroIs zero : {ZeroIs::kRejected, ZeroIs::kAllowed}) {
    // Both numbers hold the sentinel, so a failing parser that sets or clears either one makes the
    // comparison fail.
    const DurationOrCount sentinel{.is_count = true, .count = kSentinel, .nanoseconds = kSentinel};
    DurationOrCount value = sentinel;
    const ValueError error = ParseDurationOrCount(text, zero, value);
    // The final x alone decides which form is expected, even for text that does not parse. Empty
    // text therefore has to give the duration error.
    const bool count_form = text.ends_with('x');
    if (error != ValueError::kNone) {
      Require(value == sentinel, "a failed duration or count leaves its output alone");
      Require(error == (count_form ? ValueError::kInvalidCount : ValueError::kInvalidDuration),
              "the error names the form the text is in");
      continue;
    }
    const int64_t least = zero == ZeroIs::kAllowed ? 0 : 1;
    Require(value.is_count == count_form, "a count exactly when the text ends in x");
    // The number that does not apply must be 0: a count of 5 comes with nanoseconds 0. A leftover
    // sentinel would fail here.
    Require(value.is_count ? value.count >= least && value.nanoseconds == 0
                           : value.nanoseconds >= least && value.count == 0,
            "one variant, within its bounds");
    DurationOrCount back = sentinel;
    // The same zero rule is passed again, because a value of 0 can be read back only where zero is
    // allowed.
    Require(ParseDurationOrCount(DurationOrCountText(value), zero, back) == ValueError::kNone &&
                back == value,
            "a duration or count's text form reads back");
  }
}

// The result is inverted compared with the other parsers: a value means failure and holds the bad
// entry, and an empty result means success.
void CheckProcessorList(std::string_view text) {
  // One element is enough to reveal a failing parser that clears the list as well as one that
  // appends to it.
  std::vector<int64_t> counts = {kSentinel};
  const auto bad = ParseProcessorList(text, counts);
  if (bad) {
    Require(counts == std::vector<int64_t>{kSentinel}, "a failed list leaves its output alone");
    // The entry has to point into the text itself, not into a copy. Requiring it to be non-empty
    // first also makes the front and back calls below valid.
    Require(!bad->empty() && bad->data() >= text.data() &&
                bad->data() + bad->size() <= text.data() + text.size(),
            "the bad entry is a piece of the text");
    Require(bad->find(',') == std::string_view::npos, "the bad entry is one entry");
    constexpr std::string_view kBlanks = " \t\n\v\f\r";
    Require(kBlanks.find(bad->front()) == std::string_view::npos &&
                kBlanks.find(bad->back()) == std::string_view::npos,
            "the bad entry without its blanks");
    return;
  }
  std::string joined;
  for (const int64_t count : counts) {
    Require(count > 0, "every processor count is above 0");
    // Each count is followed by a comma, so 1 and 4 become "1,4,". The parser must accept that
    // last comma without adding an entry.
    joined += std::to_string(count) + ",";
  }
  std::vector<int64_t> back;
  Require(!ParseProcessorList(joined, back) && back == counts, "a list's text form reads back");
}

// The two words are settled first; for other text ParseDecimal is the reference for both the error
// and the seed.
void CheckShuffle(std::string_view text) {
  ShuffleSetting value{ShuffleSetting::Mode::kSeed, kSentinel};
  const ValueError error = ParseShuffle(text, value);
  int64_t seed = kSentinel;
  const ValueError seed_error = ParseDecimal(text, seed);
  if (text == "off" || text == "on") {
    Require(error == ValueError::kNone, "the two words are taken");
    Require(value.mode == (text == "on" ? ShuffleSetting::Mode::kOn : ShuffleSetting::Mode::kOff),
            "each word its mode");
    return;
  }
  Require(error == seed_error, "any other text is a seed, with the seed's error");
  if (error == ValueError::kNone) {
    Require(value.mode == ShuffleSetting::Mode::kSeed && value.seed == seed, "the seed is kept");
  } else {
    Require(value.mode == ShuffleSetting::Mode::kSeed && value.seed == kSentinel,
            "a failed shuffle leaves its output alone");
  }
}

// Treats the input as the raw bytes of an int64 instead of as text, so any value can be reached,
// the minimum included. Input shorter than eight bytes leaves the rest zero, and bytes past the
// eighth are ignored.
void CheckDurationText(std::string_view bytes) {
  int64_t nanoseconds = 0;
  // Skips the copy for empty input, whose pointer may be null; memcpy does not allow that even for
  // a length of 0.
  if (!bytes.empty()) {
    std::memcpy(&nanoseconds, bytes.data(), std::min(bytes.size(), sizeof nanoseconds));
  }
  const std::string text = DurationText(nanoseconds);
  int64_t back = kSentinel;
  Require(ParseDuration(text, back) == ValueError::kNone && back == nanoseconds,
          "every duration's text form reads back");
  Require(text.starts_with('-') == (nanoseconds < 0), "a sign only on a negative duration");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // A one-byte input is still used: it runs the chosen check on empty text.
  const std::string_view text = fuzz::AsText(data + 1, size - 1);
  // The divisor must equal the number of cases, so a new check needs both a case and a larger
  // divisor. Changing it also changes which check a saved input reaches: byte 9 selects case 0 now
  // but would select case 9 with a divisor of 10.
  switch (data[0] % 9) {
    case 0:
      CheckOnOff(text);
      break;
    case 1:
      CheckInteger(text);
      break;
    case 2:
      CheckUnsigned(text);
      break;
    case 3:
      CheckDecimal(text);
      break;
    case 4:
      CheckDuration(text);
      break;
    case 5:
      CheckDurationOrCount(text);
      break;
    case 6:
      CheckProcessorList(text);
      break;
    case 7:
      CheckShuffle(text);
      break;
    case 8:
      CheckDurationText(text);
      break;
  }
  return 0;
}
