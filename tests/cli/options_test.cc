/*
 * Checks how command line arguments become an Options value and which words the user sees when
 * they do not. ReadCommandLine fills the caller's Options in argument order and reports success,
 * help or an error with its message. Text options such as -test.shuffle and -test.cpu are stored
 * as typed; ReadShuffle and ReadProcessorList give them meaning in a later step, where
 * CheckParallel and CheckFuzzCacheDir also look for bad settings. Those later functions return
 * std::nullopt when there is nothing to complain about. The help listing is compared with a golden
 * file.
 */
#include "runner/cli/options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

namespace runner {
namespace {

using Kind = ReadResult::Kind;
constexpr int64_t kSecond = 1'000'000'000;

// Defaults as the caller has them just before reading: -test.parallel holds the processor count.
Options StartupOptions() {
  Options options;
  // The count must differ from the 0 that one row below reads, or that row would pass even if the
  // option were not stored.
  options.parallel = 2;
  return options;
}

// The span borrows the list's array, which the caller keeps alive during the call. Options are
// written into out in place, so callers pass in StartupOptions() first.
ReadResult Read(std::initializer_list<std::string_view> args, Options& out) {
  return ReadCommandLine(std::span<const std::string_view>(args.begin(), args.size()), out);
}

// A row gives its arguments and an edit to the defaults, so it names just the fields that should
// change. An empty edit means the arguments must leave no trace: in {"-test.v", "-test.v=0"} the
// second setting undoes the first, and in {"foo", "-h"} the non-option ends reading before help is
// seen.
TEST(OptionsTest, ReadsEverySyntaxIntoTheRightField) {
  const struct {
    std::initializer_list<std::string_view> args;
    std::function<void(Options&)> expect;  // applied to the defaults
  } cases[] = {
      {{}, [](Options&) {}},
      {{"-test.run=Add"}, [](Options& o) { o.run = "Add"; }},
      {{"--test.run=Add"}, [](Options& o) { o.run = "Add"; }},
      {{"-test.run", "Add"}, [](Options& o) { o.run = "Add"; }},
      {{"-test.run=a=b"}, [](Options& o) { o.run = "a=b"; }},
      {{"-test.run="}, [](Options& o) { o.run = ""; }},
      // A valued option takes the next argument whatever it holds.
      {{"-test.run", "-test.v"}, [](Options& o) { o.run = "-test.v"; }},
      {{"-test.run=A", "-test.run=B"}, [](Options& o) { o.run = "B"; }},
      {{"-test.v"}, [](Options& o) { o.verbose = true; }},
      {{"-test.v", "-test.v=0"}, [](Options&) {}},
      {{"-test.benchmem=T", "-test.short", "-test.failfast=true"},
       [](Options& o) { o.benchmem = o.short_mode = o.failfast = true; }},
      // Reading stops at a non-option, "", "-" and after "--"; what follows is ignored.
      {{"-test.v", "true", "-test.run=X"}, [](Options& o) { o.verbose = true; }},
      {{"foo", "-h"}, [](Options&) {}},
      {{"", "-test.v"}, [](Options&) {}},
      {{"-", "-test.v"}, [](Options&) {}},
      {{"--", "-test.v"}, [](Options&) {}},
      {{"-test.count=0x10"}, [](Options& o) { o.count = 16; }},
      {{"-test.count", "0"}, [](Options& o) { o.count = 0; }},
      {{"-test.parallel=0"}, [](Options& o) { o.parallel = 0; }},  // rejected later, not here
      {{"-test.memprofilerate=-1", "-test.blockprofilerate=0b11"},
       [](Options& o) { o.memprofilerate = -1, o.blockprofilerate = 3; }},
      {{"-test.timeout=-1s"}, [](Options& o) { o.timeout = -kSecond; }},
      {{"-test.timeout", "1m30s"}, [](Options& o) { o.timeout = 90 * kSecond; }},
      {{"-test.benchtime=100x"},
       [](Options& o) { o.benchtime = {.is_count = true, .count = 100}; }},
      {{"-test.benchtime=+5x"}, [](Options& o) { o.benchtime = {.is_count = true, .count = 5}; }},
      {{"-test.benchtime=5x", "-test.benchtime=2s"},
       [](Options& o) { o.benchtime = {.nanoseconds = 2 * kSecond}; }},
      {{"-test.fuzzminimizetime=0"}, [](Options& o) { o.fuzzminimizetime = {}; }},
      {{"-test.fuzzminimizetime=0x"},
       [](Options& o) { o.fuzzminimizetime = {.is_count = true, .count = 0}; }},
      {{"-test.fuzztime=10x"}, [](Options& o) { o.fuzztime = {.is_count = true, .count = 10}; }},
      // Text kinds are checked after reading, so anything goes here.
      {{"-test.shuffle=OFF", "-test.cpu= 1,,2 ", "-test.list=("},
       [](Options& o) { o.shuffle = "OFF", o.cpu = " 1,,2 ", o.list = "("; }},
  };
  for (const auto& c : cases) {
    Options out = StartupOptions();
    // Both objects start from the same defaults, and the comparison of whole objects also catches
    // a value that lands in the wrong field.
    Options expected = StartupOptions();
    c.expect(expected);
    const ReadResult result = Read(c.args, out);
    EXPECT_EQ(result.kind, Kind::kOk) << *c.args.begin() << ": " << result.message;
    EXPECT_TRUE(out == expected) << (c.args.size() ? *c.args.begin() : "(none)");
  }
}

TEST(OptionsTest, ReportsTheFirstErrorInItsOwnWords) {
  const struct {
    std::initializer_list<std::string_view> args;
    // Values inside the message are quoted and escaped: the control byte 0x01 shows up as the four
    // characters \x01.
    std::string_view message;
  } cases[] = {
      {{"---test.v"}, "bad flag syntax: ---test.v"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"-v"}, "flag provided but not defined: -v"},
      {{"-test.nope=3"}, "flag provided but not defined: -test.nope"},
      {{"-test.v", "-test.run"}, "flag needs an argument: -test.run"},
      {{"-test.v=yes"}, R"(invalid boolean value "yes" for -test.v: parse error)"},
      {{"-test.v="}, R"(invalid boolean value "" for -test.v: parse error)"},
      {{"-test.count=-1"}, R"(invalid value "-1" for flag -test.count: parse error)"},
      {{"-test.count=18446744073709551616"},
       R"(invalid value "18446744073709551616" for flag -test.count: value out of range)"},
      {{"-test.parallel", "x"}, R"(invalid value "x" for flag -test.parallel: parse error)"},
      {{"-test.parallel=9223372036854775808"},
       R"(invalid value "9223372036854775808" for flag -test.parallel: value out of range)"},
      {{"-test.mutexprofilefraction=1.5"},
       R"(invalid value "1.5" for flag -test.mutexprofilefraction: parse error)"},
      {{"-test.timeout=1"}, R"(invalid value "1" for flag -test.timeout: parse error)"},
      {{"-test.timeout=1x"}, R"(invalid value "1x" for flag -test.timeout: parse error)"},
      {{"-test.timeout=9999999999h"},
       R"(invalid value "9999999999h" for flag -test.timeout: parse error)"},
      {{"-test.benchtime=0"}, R"(invalid value "0" for flag -test.benchtime: invalid duration)"},
      {{"-test.benchtime=0x"}, R"(invalid value "0x" for flag -test.benchtime: invalid count)"},
      {{"-test.benchtime=0x10"},
       R"(invalid value "0x10" for flag -test.benchtime: invalid duration)"},
      {{"-test.benchtime=-1s"},
       R"(invalid value "-1s" for flag -test.benchtime: invalid duration)"},
      {{"-test.fuzztime=0s"}, R"(invalid value "0s" for flag -test.fuzztime: invalid duration)"},
      {{"-test.fuzztime=-1x"}, R"(invalid value "-1x" for flag -test.fuzztime: invalid count)"},
      {{"-test.fuzzminimizetime=-1s"},
       R"(invalid value "-1s" for flag -test.fuzzminimizetime: invalid duration)"},
      {{"-test.count=\x01"}, R"(invalid value "\x01" for flag -test.count: parse error)"},
      {{"-test.v=yes", "-nope"}, R"(invalid boolean value "yes" for -test.v: parse error)"},
      {{"-nope", "-test.v=yes"}, "flag provided but not defined: -nope"},
  };
  for (const auto& c : cases) {
    Options out = StartupOptions();
    // Only the result is checked here; the test makes no promise about what out holds after an
    // error.
    const ReadResult result = Read(c.args, out);
    EXPECT_EQ(result.kind, Kind::kError) << *c.args.begin();
    EXPECT_EQ(result.message, c.message);
  }
}

// Help is recognized with one or two dashes, in a short or long form, and with a value attached.
// In the last row -nope would be an error by itself, so reading has to end at -h to give kHelp.
TEST(OptionsTest, HelpStopsReadingWhereverItIsAsked) {
  for (const auto& args : std::initializer_list<std::initializer_list<std::string_view>>{
           {"-h"}, {"--h"}, {"-help"}, {"--help=1"}, {"-test.v", "-h", "-nope"}}) {
    Options out = StartupOptions();
    EXPECT_EQ(Read(args, out).kind, Kind::kHelp) << *args.begin();
  }
}

// The listing users see, kept whole in one golden file that the end-to-end
// cases share.
TEST(OptionsTest, HelpListingIsExact) {
  // HELP_GOLDEN must expand to a path that std::ifstream can open. If the file cannot be read or
  // lacks a placeholder, find returns npos and replace throws std::out_of_range, so the test
  // fails.
  std::ifstream file(HELP_GOLDEN);
  std::stringstream golden;
  golden << file.rdbuf();
  std::string expected = golden.str();
  // 9 and 12 are the lengths of "{program}" and "{processors}"; a renamed placeholder needs its
  // length changed too. Each call replaces just the first occurrence.
  expected.replace(expected.find("{program}"), 9, "./ch11_test");
  expected.replace(expected.find("{processors}"), 12, "7");
  // The processor count is passed in, so the expected text does not depend on the machine that
  // runs the test.
  EXPECT_EQ(HelpListing("./ch11_test", 7), expected);
}

// The steps share one Options object and build on each other. parallel is still 0 when the cache
// directory checks begin, which shows that CheckFuzzCacheDir does not look at it.
TEST(OptionsTest, StartupChecksGiveTheirComplaints) {
  Options options = StartupOptions();
  EXPECT_EQ(CheckParallel(options), std::nullopt);
  options.parallel = 0;
  EXPECT_EQ(CheckParallel(options), "testing: -parallel can only be given a positive integer");

  EXPECT_EQ(CheckFuzzCacheDir(options), std::nullopt);
  // Setting a fuzz pattern is what makes the directory required; without one, the empty directory
  // passed just above.
  options.fuzz = "Fuzz";
  EXPECT_EQ(CheckFuzzCacheDir(options),
            "testing: -test.fuzzcachedir must be set if -test.fuzz is set");
  options.fuzzcachedir = "cache";
  EXPECT_EQ(CheckFuzzCacheDir(options), std::nullopt);

  // The pattern is escaped where it is quoted in parentheses, so its newline becomes \n there,
  // while the compile error is appended as given, with its real newline.
  EXPECT_EQ(ListPatternComplaint("a(\n", "error parsing regexp: missing closing ): `a(\n`"),
            "testing: invalid regexp in -test.list (\"a(\\n\"): error parsing regexp: missing "
            "closing ): `a(\n`");
}

// Words are case-sensitive, so "OFF" falls through to the integer parser and its syntax message is
// carried along. Twenty nines are well-formed digits but exceed int64_t, which gives the range
// message instead.
TEST(OptionsTest, ShuffleComplaintCarriesTheIntegerParsersMessage) {
  const struct {
    std::string_view value;
    std::optional<std::string> complaint;
  } cases[] = {
      {"off", std::nullopt},
      {"-3", std::nullopt},
      {"OFF",
       R"(testing: -shuffle should be "off", "on", or a valid integer: ParseDecimal: parsing )"
       R"("OFF": invalid syntax)"},
      {"99999999999999999999",
       R"(testing: -shuffle should be "off", "on", or a valid integer: ParseDecimal: parsing )"
       R"("99999999999999999999": value out of range)"},
  };
  for (const auto& c : cases) {
    ShuffleSetting setting;
    EXPECT_EQ(ReadShuffle(c.value, setting), c.complaint) << c.value;
  }
}

// The 4 passed to ReadProcessorList stands for the current count and is used when the list has no
// entries, as with "" or " , ". An error names just the trimmed entry: "1, x\t,2" complains about
// "x".
TEST(OptionsTest, ProcessorListDefaultsToTheCurrentCount) {
  const struct {
    std::string_view value;
    std::vector<int64_t> counts;
    std::optional<std::string> complaint;
  } cases[] = {
      {"", {4}, std::nullopt},
      {" , ", {4}, std::nullopt},
      {"1,,2", {1, 2}, std::nullopt},
      {" 2 ", {2}, std::nullopt},
      {"0", {}, R"(testing: invalid value "0" for -test.cpu)"},
      {"1, x\t,2", {}, R"(testing: invalid value "x" for -test.cpu)"},
  };
  for (const auto& c : cases) {
    // The vector starts empty, so the {} expected in failing rows means that neither the 1 read
    // before "x" nor the default 4 is left behind.
    std::vector<int64_t> counts;
    EXPECT_EQ(ReadProcessorList(c.value, 4, counts), c.complaint) << c.value;
    EXPECT_EQ(counts, c.counts) << c.value;
  }
}

}  // namespace
}  // namespace runner
