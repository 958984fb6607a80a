// How an example's output is held against its expected output: what trimming
// keeps, and what each kind of comparison accepts.
#include <gtest/gtest.h>

#include <string>

#include "runner/run/example_phase.h"

namespace runner {
namespace {

TEST(TrimExampleOutput, DropsOnlyBlanksNobodySees) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  const Case cases[] = {
      {"", ""},
      {"\n\n \t\n", ""},
      {"one\ntwo\n", "one\ntwo"},
      {"one \t\r\ntwo  ", "one\ntwo"},  // a console's line ends too
      {"\n\n  indented\n", "  indented"},
      {"one\n\n\ntwo\n\n", "one\n\n\ntwo"},  // blank lines inside stay
      {"a \tb", "a \tb"},
      {"\t\n x\n", " x"},
  };
  for (const Case& c : cases) EXPECT_EQ(TrimExampleOutput(c.text), c.trimmed) << c.text;
}

TEST(ExampleOutputMatches, EachKindAcceptsWhatItShould) {
  using enum ExampleOutput;
  struct Case {
    std::string got;
    std::string want;
    ExampleOutput how;
    bool matches;
  };
  const Case cases[] = {
      {"one\ntwo\n", "\none\ntwo", kExact, true},
      {"one  \r\ntwo\r\n", "one\ntwo", kExact, true},
      {"two\none\n", "one\ntwo", kExact, false},
      {"one\n", "one\ntwo", kExact, false},
      {" one", "one", kExact, false},  // indentation counts
      {"", "", kExact, true},
      {"\n", "", kExact, true},
      {"two\none\n", "one\ntwo", kUnordered, true},
      {"b \na\n\nc", "c\nb\n\na", kUnordered, true},
      {"a\nb\nb", "a\na\nb", kUnordered, false},  // the same lines, counted
      {"a\nb", "a\nb\nc", kUnordered, false},
      {"", "", kUnordered, true},
      {"anything", "something else", kNone, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExampleOutputMatches(c.got, c.want, c.how), c.matches)
        << "got " << c.got << " want " << c.want << " kind " << static_cast<int>(c.how);
  }
}

}  // namespace
}  // namespace runner
