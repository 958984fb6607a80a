// The names of the entry's lists: what the run refuses before anything runs.
#include "runner/run/entry_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace runner {
namespace {

// The lists hold views, so a row's names must outlive the table. String literals do; a view of a
// temporary std::string would dangle.
struct NamesCase {
  const char* label;
  std::vector<std::string_view> tests;
  std::vector<std::string_view> benchmarks;
  std::vector<std::string_view> fuzz_targets;
  std::vector<std::string_view> examples;
  std::string complaint;  // empty: accepted
};

// Makes a failing case print its label instead of a dump of the structure's bytes.
void PrintTo(const NamesCase& c, std::ostream* os) { *os << c.label; }

class EntryNames : public testing::TestWithParam<NamesCase> {};

// Entries of the names alone: the check reads nothing else.
template <typename Entry>
std::vector<Entry> EntriesOf(const std::vector<std::string_view>& names) {
  // The order of the names is kept, so the name at index i is the one a complaint calls entry i +
  // 1.
  std::vector<Entry> entries;
  for (std::string_view name : names) entries.push_back(Entry{name, nullptr});
  return entries;
}

// Builds all four lists for each row, including the empty ones, so a row also checks that the
// lists before the faulty one are accepted.
TEST_P(EntryNames, FirstBrokenRuleOrNothing) {
  const NamesCase& c = GetParam();
  const auto tests = EntriesOf<TestEntry>(c.tests);
  const auto benchmarks = EntriesOf<BenchmarkEntry>(c.benchmarks);
  const auto fuzz_targets = EntriesOf<FuzzTargetEntry>(c.fuzz_targets);
  const auto examples = EntriesOf<ExampleEntry>(c.examples);
  const std::optional<std::string> complaint =
      CheckEntryNames({tests, benchmarks, fuzz_targets, examples});
  // No complaint and an empty one compare alike here, so a row with an empty complaint expects
  // acceptance.
  EXPECT_EQ(complaint.value_or(""), c.complaint);
}

// Past a few dozen names the repeats are found by sorting: still the first
// repeat in list order, named with the earliest place of its name.
TEST(EntryNames, RepeatsAmongManyNames) {
  // Owns the characters that the views in names refer to, so it must outlive them. The views are
  // taken after the last change to the strings, since growing the vector or assigning to an
  // element could invalidate them.
  std::vector<std::string> owned;
  // Makes Test0 to Test59, where Test<i> is entry i + 1. Sixty names are enough to go past the few
  // dozen at which sorting takes over.
  for (int i = 0; i < 60; ++i) owned.push_back("Test" + std::to_string(i));
  // Index 50 is entry 51, and the original Test7 at index 7 is entry 8: the two positions the
  // complaint must give.
  owned[50] = "Test7";  // the first repeat in list order...
  owned[55] = "Test3";
  // Compared as text, "Test10" comes before "Test3" and "Test7". A check that reported the first
  // repeat in sorted order would name entry 59 here instead of entry 51.
  owned[58] = "Test10";  // ...though a later one sorts first
  std::vector<std::string_view> names(owned.begin(), owned.end());
  const auto tests = EntriesOf<TestEntry>(names);
  // A sound list of one name, used in both calls. In the second it stands before the faulty
  // examples and must not draw a complaint.
  const auto benchmarks = EntriesOf<BenchmarkEntry>({"Benchmark7"});
  EXPECT_EQ(CheckEntryNames({tests, benchmarks, {}, {}}).value_or(""),
            "testing: the entry's tests, entry 51 (\"Test7\"): the name is already that of "
            "entry 8 of the tests: each name stands once, or selections, listings and reports "
            "could not tell them apart");
  // The smallest repeat, in the last list: the check has to get past an empty list of tests, the
  // benchmark and an empty list of fuzz targets to reach it.
  const auto examples = EntriesOf<ExampleEntry>({"Example", "Example"});
  EXPECT_EQ(CheckEntryNames({EntriesOf<TestEntry>({}), benchmarks, {}, examples}).value_or(""),
            "testing: the entry's examples, entry 2 (\"Example\"): the name is already that of "
            "entry 1 of the examples: each name stands once, or selections, listings and reports "
            "could not tell them apart");
}

const std::string kBlank =
    "a name may not hold a blank, which a selection pattern turns into \"_\": no pattern could "
    "select it";

// The accepted row marks the edges of the naming rule: the bare prefix, a digit, an underscore and
// a capital outside ASCII may follow "Test", while the "i" of "Testify" may not. "FirstOfSeveral"
// fixes the precedence: the blank in entry 2 of the tests is reported before the repeat in entry 3
// and before the empty benchmark name, so an earlier entry wins whichever rule it breaks.
INSTANTIATE_TEST_SUITE_P(
    Table, EntryNames,
    testing::Values(
        NamesCase{"TheFourLists",
                  {"TestAdd", "Test", "Test2", "Test_add", "TestÄrger"},
                  {"BenchmarkAdd", "Benchmark"},
                  {"FuzzParse"},
                  {"ExampleAdd", "Example_second"},
                  ""},
        NamesCase{"Empty",
                  {"TestAdd"},
                  {"BenchmarkAdd", ""},
                  {},
                  {},
                  "testing: the entry's benchmarks, entry 2 (\"\"): a name may not be empty"},
        NamesCase{"Blank",
                  {"Test Add"},
                  {},
                  {},
                  {},
                  "testing: the entry's tests, entry 1 (\"Test Add\"): " + kBlank},
        NamesCase{"TabAndUnicodeSpaces",
                  {"TestA\tB"},
                  {},
                  {},
                  {},
                  "testing: the entry's tests, entry 1 (\"TestA\\tB\"): " + kBlank},
        NamesCase{"NoBreakSpace",
                  {},
                  {},
                  {"Fuzz\u00a0Parse"},
                  {},
                  "testing: the entry's fuzz targets, entry 1 (\"Fuzz\\u00a0Parse\"): " + kBlank},
        NamesCase{"Slash",
                  {"TestAdd/small"},
                  {},
                  {},
                  {},
                  "testing: the entry's tests, entry 1 (\"TestAdd/small\"): a name may not hold "
                  "\"/\", which parts the levels of a child's name: no pattern could select the "
                  "entry alone"},
        NamesCase{"LowerCaseWord",
                  {"Testify"},
                  {},
                  {},
                  {},
                  "testing: the entry's tests, entry 1 (\"Testify\"): the names of tests are "
                  "\"Test\" followed by nothing or by a word that does not begin with a "
                  "lower-case letter"},
        NamesCase{"WrongList",
                  {"TestAdd"},
                  {"TestStrings"},
                  {},
                  {},
                  "testing: the entry's benchmarks, entry 1 (\"TestStrings\"): the names of "
                  "benchmarks are \"Benchmark\" followed by nothing or by a word that does not "
                  "begin with a lower-case letter"},
        NamesCase{"Repeated",
                  {"TestAdd", "TestSub", "TestAdd"},
                  {},
                  {},
                  {},
                  "testing: the entry's tests, entry 3 (\"TestAdd\"): the name is already that "
                  "of entry 1 of the tests: each name stands once, or selections, listings and "
                  "reports could not tell them apart"},
        NamesCase{"FirstOfSeveral",
                  {"TestAdd", "Test Sub", "TestAdd"},
                  {""},
                  {},
                  {},
                  "testing: the entry's tests, entry 2 (\"Test Sub\"): " + kBlank}),
    [](const testing::TestParamInfo<NamesCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace runner
