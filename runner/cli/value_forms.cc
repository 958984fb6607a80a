/*
 * Converts option text into booleans, integers, durations, counts, processor lists and shuffle
 * settings. Integers are built as an unsigned magnitude with the sign split off first, and
 * ToSigned then fits the two into int64, so the most negative value needs no special path. The
 * composite forms rest on ParseDecimal and ParseDuration and add their own limits on top. Results
 * are gathered in locals and stored once the whole text has been accepted, so a failed parse
 * leaves the caller's output as it was.
 */
#include "runner/cli/value_forms.h"

#include "runner/cli/duration_text.h"

namespace runner {
namespace {

constexpr uint64_t kInt64Limit = uint64_t{1} << 63;  // magnitude of INT64_MIN

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Splits off an optional sign; true when it was '-'.
bool TakeSign(std::string_view& text) {
  // At most one sign is removed; a second one, as in "+-5", stays in the text and fails later as a
  // non-digit.
  if (text.empty() || (text[0] != '+' && text[0] != '-')) return false;
  const bool negative = text[0] == '-';
  text.remove_prefix(1);
  return negative;
}

// Underscores may only separate digits, or a base prefix from a digit.
bool UnderscoresWellPlaced(std::string_view text) {
  char seen = '^';  // '^' start, '0' digit or prefix, '_' underscore, '!' anything else
  size_t i = 0;
  bool hex = false;
  if (text.size() >= 2 && text[0] == '0' &&
      (Lower(text[1]) == 'b' || Lower(text[1]) == 'o' || Lower(text[1]) == 'x')) {
    // The prefix counts as a digit, so "0x_1" passes while "_1" and "1__2" do not.
    i = 2;
    seen = '0';
    hex = Lower(text[1]) == 'x';
  }
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (IsDigit(c) || (hex && Lower(c) >= 'a' && Lower(c) <= 'f')) {
      seen = '0';
    } else if (c == '_') {
      if (seen != '0') return false;
      seen = '_';
    } else {
      if (seen == '_') return false;
      seen = '!';
    }
  }
  return seen != '_';
}

// An unsigned magnitude with an optional base prefix. The first bad digit or the first overflow,
// whichever comes first, decides the error.
ValueError ParsePrefixedMagnitude(std::string_view text, uint64_t& out) {
  if (text.empty()) return ValueError::kSyntax;
  std::string_view digits = text;
  unsigned base = 10;
  if (text[0] == '0') {
    // A prefix needs a character after it; "0x" alone reads as octal and fails on the 'x'.
    const char marker = text.size() >= 3 ? Lower(text[1]) : '\0';
    // A leading zero without a letter means octal: "017" is 15 and "08" is a syntax error. A lone
    // "0" leaves no digits, so the loop is skipped and the value stays 0.
    base = marker == 'b' ? 2 : marker == 'o' ? 8 : marker == 'x' ? 16 : 8;
    digits.remove_prefix(marker == 'b' || marker == 'o' || marker == 'x' ? 2 : 1);
  }
  uint64_t value = 0;
  bool underscores = false;
  for (const char c : digits) {
    // Underscores are only noted here and judged after the loop, so an overflow is reported ahead
    // of a misplaced underscore.
    if (c == '_') {
      underscores = true;
      continue;
    }
    unsigned digit;
    if (IsDigit(c)) {
      digit = c - '0';
    } else if (Lower(c) >= 'a' && Lower(c) <= 'z') {
      digit = Lower(c) - 'a' + 10;
    } else {
      return ValueError::kSyntax;
    }
    // Letters up to 'z' get a digit value above, so this one test rejects both '8' in octal and
    // 'g' in hex.
    if (digit >= base) return ValueError::kSyntax;
    // The bound on value * base + digit is rearranged so that the check itself cannot wrap.
    if (value > (UINT64_MAX - digit) / base) return ValueError::kRange;
    value = value * base + digit;
  }
  if (underscores && !UnderscoresWellPlaced(text)) return ValueError::kSyntax;
  out = value;
  return ValueError::kNone;
}

// Fits a sign and magnitude into int64.
ValueError ToSigned(bool negative, uint64_t magnitude, int64_t& out) {
  // The magnitude 2^63 fits only with a minus sign, as INT64_MIN.
  if (magnitude > kInt64Limit || (!negative && magnitude == kInt64Limit)) return ValueError::kRange;
  // Negating while still unsigned avoids signed overflow: for 2^63 the subtraction gives 2^63
  // again, which converts to INT64_MIN.
  out = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return ValueError::kNone;
}

struct Unit {
  std::string_view name;
  uint64_t nanoseconds;
};
constexpr Unit kUnits[] = {
    {"ns", 1},          {"us", 1'000},        {"\u00b5s", 1'000},  // micro sign
    {"\u03bcs", 1'000},                                            // Greek small letter mu
    {"ms", 1'000'000},  {"s", 1'000'000'000}, {"m", 60'000'000'000}, {"h", 3'600'000'000'000},
};

}  // namespace

ValueError ParseOnOff(std::string_view text, bool& out) {
  if (text == "1" || text == "t" || text == "T" || text == "true" || text == "TRUE" ||
      text == "True") {
    out = true;
  } else if (text == "0" || text == "f" || text == "F" || text == "false" || text == "FALSE" ||
             text == "False") {
    out = false;
  } else {
    return ValueError::kSyntax;
  }
  return ValueError::kNone;
}

ValueError ParseInteger(std::string_view text, int64_t& out) {
  const bool negative = TakeSign(text);
  uint64_t magnitude;
  if (const ValueError error = ParsePrefixedMagnitude(text, magnitude);
      error != ValueError::kNone) {
    return error;
  }
  return ToSigned(negative, magnitude, out);
}

// No sign is taken off here, so "+5" and "-5" both fail with kSyntax at their first character.
ValueError ParseUnsigned(std::string_view text, uint64_t& out) {
  return ParsePrefixedMagnitude(text, out);
}

ValueError ParseDecimal(std::string_view text, int64_t& out) {
  const bool negative = TakeSign(text);
  if (text.empty()) return ValueError::kSyntax;
  uint64_t magnitude = 0;
  for (const char c : text) {
    if (!IsDigit(c)) return ValueError::kSyntax;
    const unsigned digit = c - '0';
    // Admits magnitudes up to 2^63, one more than a positive result may have, and leaves the
    // sign-dependent limit to ToSigned.
    if (magnitude > (kInt64Limit - digit) / 10) return ValueError::kRange;
    magnitude = magnitude * 10 + digit;
  }
  return ToSigned(negative, magnitude, out);
}

// Adds up number-and-unit pairs until the text is used up. "1h30m" gives 3600 s plus 1800 s, and
// the sign applies to the whole sum, so it may stand only at the front.
ValueError ParseDuration(std::string_view text, int64_t& nanoseconds) {
  std::string_view rest = text;
  const bool negative = TakeSign(rest);
  // Zero is the one number allowed without a unit; this also covers "+0" and "-0".
  if (rest == "0") {
    nanoseconds = 0;
    return ValueError::kNone;
  }
  if (rest.empty()) return ValueError::kSyntax;

  uint64_t total = 0;  // at most kInt64Limit throughout
  while (!rest.empty()) {
    size_t i = 0;
    uint64_t whole = 0;
    for (; i < rest.size() && IsDigit(rest[i]); ++i) {
      const unsigned digit = rest[i] - '0';
      if (whole > (kInt64Limit - digit) / 10) return ValueError::kRange;
      whole = whole * 10 + digit;
    }
    bool any_digit = i > 0;
    // Fraction digits past what 64 bits hold change the result by far less than a nanosecond.
    uint64_t fraction = 0, scale = 1;
    if (i < rest.size() && rest[i] == '.') {
      for (++i; i < rest.size() && IsDigit(rest[i]); ++i) {
        any_digit = true;
        // Keeps the first 18 fraction digits; later ones are still consumed so that the unit is
        // found after them.
        if (scale < 1'000'000'000'000'000'000)
          fraction = fraction * 10 + (rest[i] - '0'), scale *= 10;
      }
    }
    // Digits on one side of the point are enough: "1.s" and ".5s" pass, but ".s" does not.
    if (!any_digit) return ValueError::kSyntax;

    const size_t unit_start = i;
    while (i < rest.size() && rest[i] != '.' && !IsDigit(rest[i])) ++i;
    // The unit runs to the next digit or point, so stray characters join it and fail the lookup:
    // "1h 30m" yields the unit "h " with its space.
    const std::string_view unit_name = rest.substr(unit_start, i - unit_start);
    const Unit* unit = nullptr;
    for (const Unit& candidate : kUnits) {
      if (candidate.name == unit_name) unit = &candidate;
    }
    if (unit == nullptr) return ValueError::kSyntax;
    rest.remove_prefix(i);

    // Keeps the product below within 2^63. The fraction adds less than one unit, so the sum still
    // fits in 64 bits. For "1.5s" the fraction is 5 and the scale 10, giving 1,000,000,000 +
    // 500,000,000; any remainder below a nanosecond is cut off.
    if (whole > kInt64Limit / unit->nanoseconds) return ValueError::kRange;
    // Exact: fraction < 10^18 and a unit < 2^42 keep the product within 128 bits.
    const uint64_t part =
        whole * unit->nanoseconds +
        static_cast<uint64_t>(static_cast<unsigned __int128>(fraction) * unit->nanoseconds / scale);
    // Compares against the room left, so the total never passes 2^63.
    if (part > kInt64Limit - total) return ValueError::kRange;
    total += part;
  }
  int64_t value;
  // A total of exactly 2^63 gets this far and is refused here unless the text was negative.
  if (const ValueError error = ToSigned(negative, total, value); error != ValueError::kNone) {
    return error;
  }
  nanoseconds = value;
  return ValueError::kNone;
}

ValueError ParseDurationOrCount(std::string_view text, ZeroIs zero, DurationOrCount& out) {
  // One lower bound serves both forms and rejects negative values along with a disallowed zero.
  const int64_t least = zero == ZeroIs::kAllowed ? 0 : 1;
  // No duration unit ends in "x", so the suffix alone settles the form. "0x" is therefore a count
  // of zero, not a hex prefix, and "x" alone is an invalid count.
  if (text.ends_with('x')) {
    int64_t count;
    if (ParseDecimal(text.substr(0, text.size() - 1), count) != ValueError::kNone ||
        count < least) {
      return ValueError::kInvalidCount;
    }
    out = {.is_count = true, .count = count, .nanoseconds = 0};
    return ValueError::kNone;
  }
  int64_t nanoseconds;
  // Syntax and range errors both become kInvalidDuration, so callers cannot tell them apart.
  if (ParseDuration(text, nanoseconds) != ValueError::kNone || nanoseconds < least) {
    return ValueError::kInvalidDuration;
  }
  out = {.is_count = false, .count = 0, .nanoseconds = nanoseconds};
  return ValueError::kNone;
}

std::string DurationOrCountText(const DurationOrCount& value) {
  return value.is_count ? std::to_string(value.count) + "x" : DurationText(value.nanoseconds);
}

// Returns nullopt on success. A returned entry is a view into the caller's text, valid only as
// long as that text is. " 1, 2,,4" yields 1, 2 and 4.
std::optional<std::string_view> ParseProcessorList(std::string_view text,
                                                   std::vector<int64_t>& out) {
  constexpr std::string_view kBlanks = " \t\n\v\f\r";
  std::vector<int64_t> counts;
  while (true) {
    const size_t comma = text.find(',');
    // Without a comma the position is npos, and substr then takes all the remaining text as the
    // last entry.
    std::string_view entry = text.substr(0, comma);
    const size_t first = entry.find_first_not_of(kBlanks);
    entry = first == std::string_view::npos
                ? std::string_view()
                : entry.substr(first, entry.find_last_not_of(kBlanks) - first + 1);
    if (!entry.empty()) {
      int64_t count;
      // Stops at the first bad entry, whether malformed, too large, zero or negative.
      if (ParseDecimal(entry, count) != ValueError::kNone || count <= 0) return entry;
      counts.push_back(count);
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  out = std::move(counts);
  return std::nullopt;
}

ValueError ParseShuffle(std::string_view text, ShuffleSetting& out) {
  if (text == "off") {
    out = {ShuffleSetting::Mode::kOff, 0};
  } else if (text == "on") {
    out = {ShuffleSetting::Mode::kOn, 0};
  } else {
    // Any other word lands here too, so "ON" is reported as a syntax error in a seed.
    int64_t seed;
    if (const ValueError error = ParseDecimal(text, seed); error != ValueError::kNone) return error;
    out = {ShuffleSetting::Mode::kSeed, seed};
  }
  return ValueError::kNone;
}

}  // namespace runner
