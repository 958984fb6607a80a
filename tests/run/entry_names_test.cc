// The names of the entry's lists: what the run refuses before anything runs.
#include "runner/run/entry_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace runner {
namespace {

struct NamesCase {
  const char* label;
  std::vector<std::string_view> tests;
  std::vector<std::string_view> benchmarks;
  std::vector<std::string_view> fuzz_targets;
  std::vector<std::string_view> examples;
  std::string complaint;  // empty: accepted
};

void PrintTo(const NamesCase& c, std::ostream* os) { *os << c.label; }

class EntryNames : public testing::TestWithParam<NamesCase> {};

TEST_P(EntryNames, FirstBrokenRuleOrNothing) {
  const NamesCase& c = GetParam();
  const std::optional<std::string> complaint =
      CheckEntryNames({c.tests, c.benchmarks, c.fuzz_targets, c.examples});
  EXPECT_EQ(complaint.value_or(""), c.complaint);
}

const std::string kBlank =
    "a name may not hold a blank, which a selection pattern turns into \"_\": no pattern could "
    "select it";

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
