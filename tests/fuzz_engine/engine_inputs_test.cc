// The engine's naming of stored inputs and its minimiser, which run without
// any fuzzing: a table of cases each.
#include "runner/fuzz/engine_inputs.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace runner::internal {
namespace {

TEST(StoredInputName, IsSixteenHexDigitsOfTheBytes) {
  // FNV-1a's published values: a change of hash would rename every stored
  // input and lose their history.
  EXPECT_EQ(StoredInputName(""), "cbf29ce484222325");
  EXPECT_EQ(StoredInputName("a"), "af63dc4c8601ec8c");
  EXPECT_EQ(StoredInputName(std::string("\0", 1)), "af63bd4c8601b7df");
  EXPECT_NE(StoredInputName("ab"), StoredInputName("ba"));
}

struct MinimizeCase {
  const char* name;
  std::string failing;
  // The input fails while it holds every one of these bytes, in any order.
  std::string needed;
  std::string expected;
};

TEST(MinimizeInput, KeepsOnlyWhatTheFailureNeeds) {
  const MinimizeCase cases[] = {
      {"one byte in the middle", "aaaaXaaaa", "X", "X"},
      {"bytes far apart", "XbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbY", "XY", "XY"},
      {"everything needed", "FUZZ", "FUZ", "FUZ"},
      {"the empty input fails", "whatever", "", ""},
      {"already minimal", "Q", "Q", "Q"},
  };
  for (const MinimizeCase& c : cases) {
    auto fails = [&](const std::string& candidate) {
      std::multiset<char> have(candidate.begin(), candidate.end());
      for (char need : c.needed) {
        auto it = have.find(need);
        if (it == have.end()) return false;
        have.erase(it);
      }
      return true;
    };
    EXPECT_EQ(MinimizeInput(c.failing, fails, [] { return true; }), c.expected) << c.name;
  }
}

TEST(MinimizeInput, StopsWhenToldAndKeepsTheBestSoFar) {
  int tries = 0;
  auto fails = [&](const std::string& candidate) {
    ++tries;
    return candidate.find('X') != std::string::npos;
  };
  // No try allowed: the input as found.
  EXPECT_EQ(MinimizeInput("abXcd", fails, [] { return false; }), "abXcd");
  EXPECT_EQ(tries, 0);
  // Two tries: the empty input (passes), then the first half goes.
  int left = 2;
  std::string got = MinimizeInput("abcdXefgh", fails, [&] { return left-- > 0; });
  EXPECT_LT(got.size(), 9u);
  EXPECT_NE(got.find('X'), std::string::npos);
}

TEST(WorkerArguments, AddTheWorkerFlagAndDropTheRunsFiles) {
  struct Case {
    const char* name;
    std::vector<std::string> own;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"plain",
       {"./t", "-test.fuzz=^F$", "-test.v"},
       {"./t", "-test.fuzzworker", "-test.fuzz=^F$", "-test.v"}},
      {"a file option with = and one with its value apart",
       {"./t", "-test.cpuprofile=c.prof", "--test.trace", "t.out", "-test.run", "X"},
       {"./t", "-test.fuzzworker", "-test.run", "X"}},
      {"an on/off option does not take the next argument",
       {"./t", "-test.short", "-test.testlogfile", "log"},
       {"./t", "-test.fuzzworker", "-test.short"}},
      {"after the options, everything is kept as it is",
       {"./t", "-test.v", "--", "-test.trace", "t.out"},
       {"./t", "-test.fuzzworker", "-test.v", "--", "-test.trace", "t.out"}},
      {"a file option missing its value", {"./t", "-test.memprofile"}, {"./t", "-test.fuzzworker"}},
  };
  for (const Case& c : cases) EXPECT_EQ(WorkerArguments(c.own), c.expected) << c.name;
}

}  // namespace
}  // namespace runner::internal
