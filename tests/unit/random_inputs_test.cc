// A bounded random driver over the option reader and the value parsers: inputs
// built from the pieces the parsers look for, mixed with arbitrary bytes. Each
// run uses a fixed seed so a failure reproduces; CH11_RANDOM_SEED and
// CH11_RANDOM_ROUNDS explore further. The checks are properties that must hold
// for every input: no crash, no sanitizer report, and the round trips below.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "runner/duration_text.h"
#include "runner/options.h"
#include "runner/pattern.h"
#include "runner/quote.h"
#include "runner/value_forms.h"

namespace runner {
namespace {

uint64_t FromEnvironment(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr ? std::strtoull(text, nullptr, 0) : fallback;
}

class Inputs {
 public:
  explicit Inputs(uint64_t seed) : engine_(seed) {}

  uint64_t Below(uint64_t n) { return engine_() % n; }

  // A text of pieces: digits, signs, prefixes, units, separators, option
  // names, multi-byte and invalid UTF-8, and single random bytes.
  std::string Text() {
    static const std::vector<std::string> pieces = {
        "0", "1", "9", "07", "0x", "0X", "0b", "0o", "_", "-", "+", ".", "x", "e",
        "ns", "us", "\u00b5s", "\u03bcs", "ms", "s", "m", "h", ",", " ", "\t", "=", "-test.",
        "test.v", "test.run", "test.count", "test.cpu", "test.benchtime", "|", "/", "(",
        ")", "[", "]", "\\", "\\C", "*", "?", "{2}", "(?P<n>", "\xff", "\xc3", "\xe2\x80",
        "\xed\xa0\x80", "\x7f", "9223372036854775807", "18446744073709551616", "on", "off"};
    std::string out;
    const uint64_t n = Below(8);
    for (uint64_t i = 0; i < n; ++i) {
      if (Below(4) == 0) {
        out += static_cast<char>(Below(256));
      } else {
        out += pieces[Below(pieces.size())];
      }
    }
    return out;
  }

  int64_t AnyInt64() {
    switch (Below(4)) {
      case 0:
        return static_cast<int64_t>(engine_());
      case 1:
        return static_cast<int64_t>(Below(2'000'000)) - 1'000'000;
      case 2:
        return Below(2) == 0 ? INT64_MIN : INT64_MAX;
      default:
        return static_cast<int64_t>(Below(10'000)) * 1'000'000'000;
    }
  }

 private:
  std::mt19937_64 engine_;
};

TEST(RandomInputs, ParsersNeverMisbehaveAndTextFormsReadBack) {
  Inputs in(FromEnvironment("CH11_RANDOM_SEED", 20261216));
  const uint64_t rounds = FromEnvironment("CH11_RANDOM_ROUNDS", 20'000);
  for (uint64_t round = 0; round < rounds; ++round) {
    const std::string text = in.Text();
    SCOPED_TRACE(Quote(text));

    bool on;
    int64_t i64;
    uint64_t u64;
    DurationOrCount dc;
    ShuffleSetting shuffle;
    std::vector<int64_t> counts;
    (void)ParseOnOff(text, on);
    (void)ParseInteger(text, i64);
    (void)ParseUnsigned(text, u64);
    (void)ParseDurationOrCount(text, ZeroIs::kAllowed, dc);
    (void)ParseShuffle(text, shuffle);
    if (!ParseProcessorList(text, counts)) {
      for (int64_t c : counts) ASSERT_GT(c, 0);
    }
    if (ParseDuration(text, i64) == ValueError::kNone) {
      int64_t again;
      ASSERT_EQ(ParseDuration(DurationText(i64), again), ValueError::kNone) << DurationText(i64);
      ASSERT_EQ(again, i64);
    }

    // The "%q" form is quoted, printable ASCII outside escapes, and valid UTF-8.
    const std::string quoted = Quote(text);
    ASSERT_GE(quoted.size(), 2u);
    ASSERT_EQ(quoted.front(), '"');
    ASSERT_EQ(quoted.back(), '"');
    for (std::string_view rest = quoted; !rest.empty();) {
      const Rune r = DecodeRune(rest);
      ASSERT_TRUE(r.valid);
      rest.remove_prefix(r.bytes.size());
    }

    Selection selection;
    if (!Selection::Compile(text, "-test.run", selection)) (void)selection.Selects("TestAdd/x");
    Regexp regexp;
    if (!Regexp::Compile(text, regexp)) (void)regexp.Matches(text);
  }
}

TEST(RandomInputs, IntegerAndDurationTextFormsReadBackExactly) {
  Inputs in(FromEnvironment("CH11_RANDOM_SEED", 20261216));
  const uint64_t rounds = FromEnvironment("CH11_RANDOM_ROUNDS", 20'000);
  for (uint64_t round = 0; round < rounds; ++round) {
    const int64_t n = in.AnyInt64();
    int64_t back;
    ASSERT_EQ(ParseInteger(std::to_string(n), back), ValueError::kNone) << n;
    ASSERT_EQ(back, n);
    ASSERT_EQ(ParseDuration(DurationText(n), back), ValueError::kNone) << DurationText(n);
    ASSERT_EQ(back, n) << DurationText(n);
  }
}

TEST(RandomInputs, OptionReaderStopsCleanlyOnAnyArguments) {
  Inputs in(FromEnvironment("CH11_RANDOM_SEED", 20261216) + 1);
  const uint64_t rounds = FromEnvironment("CH11_RANDOM_ROUNDS", 20'000);
  for (uint64_t round = 0; round < rounds; ++round) {
    std::vector<std::string> owned;
    const uint64_t n = in.Below(5);
    for (uint64_t i = 0; i < n; ++i) {
      std::string arg = in.Below(3) == 0 ? "" : "-";
      if (in.Below(2) == 0) arg += kOptionTable[in.Below(kOptionTable.size())].name;
      arg += in.Text();
      owned.push_back(std::move(arg));
    }
    std::vector<std::string_view> args(owned.begin(), owned.end());
    Options options;
    const ReadResult result = ReadCommandLine(args, options);
    if (result.kind == ReadResult::Kind::kError) {
      ASSERT_FALSE(result.message.empty());
    }
  }
}

}  // namespace
}  // namespace runner
