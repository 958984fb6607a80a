/*
 * Follows a name pattern from its text to a yes or no. SplitPattern cuts it into alternations at
 * "|" and each of those into levels at "/", RewriteLevel makes a level printable, Regexp compiles
 * and matches one expression, and Selection applies the result to a slash-separated test name. The
 * tests take these steps in that order, so when several fail the earliest one is usually the place
 * to look.
 */
#include "runner/cli/pattern.h"

#include <gtest/gtest.h>

namespace runner {
namespace {

using Split = std::vector<std::vector<std::string_view>>;

// The outer list holds alternations and the inner lists hold their levels: "a/b|c/d" gives {"a",
// "b"} and {"c", "d"}. Separators inside parentheses or a character class, or after a backslash,
// belong to the expression. Empty pieces are kept, so "/" has two empty levels and "" has one.
TEST(PatternTest, SplitsAtTopLevelBarsAndSlashesOnly) {
  const struct {
    std::string_view pattern;
    Split split;
  } cases[] = {
      {"", {{""}}},
      {"Add", {{"Add"}}},
      {"a/b", {{"a", "b"}}},
      {"a|b", {{"a"}, {"b"}}},
      {"a/b|c/d", {{"a", "b"}, {"c", "d"}}},
      {"/", {{"", ""}}},
      {"|", {{""}, {""}}},
      {"a/", {{"a", ""}}},
      {"(a|b)/c", {{"(a|b)", "c"}}},
      {"((a/b))|c", {{"((a/b))"}, {"c"}}},
      {"[/|]x", {{"[/|]x"}}},
      {"[]/|]x", {{"[]/|]x"}}},  // "]" first in a class is a member
      {"[^]/]x", {{"[^]/]x"}}},
      {"[[:alpha:]/]", {{"[[:alpha:]/]"}}},
      {"[a[]/b", {{"[a[]", "b"}}},  // a "[" inside a class opens nothing
      {"[\\]/]/b", {{"[\\]/]", "b"}}},
      {"a\\/b|c\\|d", {{"a\\/b"}, {"c\\|d"}}},
      {"a)/b", {{"a)", "b"}}},  // an unmatched ")" leaves nothing open
      {"[a/b", {{"[a/b"}}},     // an unclosed class runs to the end
  };
  for (const auto& c : cases) EXPECT_EQ(SplitPattern(c.pattern), c.split) << c.pattern;
}

// Replacement goes by code point, not by byte: the ten multi-byte spaces in the third row become
// ten underscores. Backslashes and double quotes stay as they are, since the result is still a
// regular expression.
TEST(PatternTest, RewriteReplacesWhiteSpaceAndEscapesOtherNonPrintables) {
  // The literal with \x01 is split because a hex escape takes as many hex digits as follow, and
  // the "b" would become part of it.
  const struct {
    std::string_view level;
    std::string_view rewritten;
  } cases[] = {
      {"Test Add", "Test_Add"},
      {"\t\n\v\f\r", "_____"},
      {"\u0085\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000", "__________"},
      {"\u200b", "\\u200b"},  // zero width space is format, not white space
      {"a\x01"
       "b\x7f",
       "a\\x01b\\x7f"},
      {"\a\b", "\\a\\b"},
      {"\xff", "\\xff"},
      {"\"\\.\u00e9", "\"\\.\u00e9"},  // printable characters stay as typed
  };
  for (const auto& c : cases) EXPECT_EQ(RewriteLevel(c.level), c.rewritten) << c.level;
}

// The part in backticks is the piece at fault, not always the whole expression, and it is empty
// for a trailing backslash. A repeat count of 1000 is accepted and 1001 is not, so the row with
// four {1000} repeats fails on total size instead.
TEST(PatternTest, CompileErrorsNameTheReasonAndTheOffendingPart) {
  const struct {
    std::string_view expression;
    std::string_view message;
  } cases[] = {
      {"a(", "missing closing ): `a(`"},
      {"a)b", "unexpected ): `a)b`"},
      {"[a", "missing closing ]: `[a`"},
      {"a\\", "trailing backslash at end of expression: ``"},
      {"\\q", "invalid escape sequence: `\\q`"},
      {"\\u200b", "invalid escape sequence: `\\u`"},
      {"[z-a]", "invalid character class range: `z-a`"},
      {"[[:foo:]]", "invalid character class range: `[:foo:]`"},
      {"a**", "invalid nested repetition operator: `**`"},
      {"*", "missing argument to repetition operator: `*`"},
      {"a{1001}", "invalid repeat count: `{1001}`"},
      {"(?z)", "invalid or unsupported Perl syntax: `(?z`"},
      {"(?P<>a)", "invalid named capture group: `(?P<>`"},
      {"a\xff"
       "b",
       "invalid UTF-8: `\xff"
       "b`"},
      {"\\pL{1000}\\pL{1000}\\pL{1000}\\pL{1000}",
       "expression too large: `\\pL{1000}\\pL{1000}\\pL{1000}\\pL{1000}`"},
      // Accepted by RE2 beyond its documented syntax.
      {"a\\C", "invalid escape sequence: `\\C`"},
      {"[\\C]", "invalid escape sequence: `\\C`"},
      {"(?P<n>a)(?P<n>b)", "invalid named capture group: `(?P<n>`"},
  };
  for (const auto& c : cases) {
    Regexp re;
    const auto error = Regexp::Compile(c.expression, re);
    // An assertion is needed here because the next line dereferences the optional, which is
    // undefined when it is empty.
    ASSERT_TRUE(error.has_value()) << c.expression;
    EXPECT_EQ(*error, "error parsing regexp: " + std::string(c.message));
  }
}

// These come close to the rejected forms. In "\\\\C" the backslash is itself escaped and C is a
// plain letter, between \Q and \E everything is literal, and the two named groups have different
// names.
TEST(PatternTest, CompilesWhatLooksLikeAnExceptionButIsNot) {
  for (std::string_view expression :
       {"", "\\\\C", "\\Q\\C(\\E", "[C\\\\]", "(?P<a>x)(?P<b>y)", "\\x{41}", "(?i)add"}) {
    Regexp re;
    EXPECT_EQ(Regexp::Compile(expression, re), std::nullopt) << expression;
  }
}

// Matching is case-sensitive and succeeds on any substring, so "dd" is found in "TestAdd". A dot
// needs one character and does not accept a newline.
TEST(PatternTest, RegexpMatchesAnywhereUnlessAnchored) {
  const struct {
    std::string_view expression;
    std::string_view text;
    bool matches;
  } cases[] = {
      {"", "TestAdd", true},     {"dd", "TestAdd", true},          {"^Add", "TestAdd", false},
      {"Add$", "TestAdd", true}, {"^TestAdd$", "TestAdd", true},   {"add", "TestAdd", false},
      {".", "", false},          {"Test.Add", "Test\nAdd", false},
  };
  for (const auto& c : cases) {
    Regexp re;
    ASSERT_EQ(Regexp::Compile(c.expression, re), std::nullopt);
    EXPECT_EQ(re.Matches(c.text), c.matches) << c.expression << " on " << c.text;
  }
  // A Regexp that was never given an expression matches, just as the empty expression does.
  EXPECT_TRUE(Regexp().Matches("anything"));
}

// Levels are compared pairwise until the pattern or the name runs out, so "Add/x" selects
// "TestAdd" as well as "TestAdd/x". An empty level matches any text, as in "/Add". Levels of
// different alternations do not mix: "a/b|c/d" rejects "a/d", because b does not match d and c
// does not match a.
TEST(PatternTest, SelectsWhenEveryLevelBothHaveMatches) {
  const struct {
    std::string_view pattern;
    std::string_view name;
    bool selected;
  } cases[] = {
      {"", "TestAdd", true},
      {"Add", "TestAdd", true},
      {"Sub", "TestAdd", false},
      {"^Add", "TestAdd", false},
      {"Bench", "BenchmarkAdd", true},
      {"Add/x", "TestAdd", true},  // a deeper pattern still selects the parent
      {"Add/x", "TestAdd/y", false},
      {"Add/y", "TestAdd/xyz", true},
      {"Add", "TestAdd/anything", true},
      {"/Add", "TestSub/Add", true},
      {"Sub|Add", "TestAdd", true},
      {"Sub|Mul", "TestAdd", false},
      {"Sub/x|Add", "TestAdd", true},
      {"a/b|c/d", "a/d", false},
      {"(Add|Sub)$", "TestAdd", true},
      {"Test Add", "TestAdd", false},  // compiled as Test_Add
      {"Test Add", "Test_Add", true},
  };
  for (const auto& c : cases) {
    Selection selection;
    ASSERT_EQ(Selection::Compile(c.pattern, "-test.run", selection), std::nullopt) << c.pattern;
    EXPECT_EQ(selection.Selects(c.name), c.selected) << c.pattern << " on " << c.name;
  }
}

TEST(PatternTest, SelectionErrorNamesTheLevelAndTheAlternation) {
  const struct {
    std::string_view pattern;
    std::string_view option;
    // The raw strings need the m delimiter because a message may contain )" itself, as in ("x)").
    std::string_view message;
  } cases[] = {
      {"a(", "-test.run",
       R"m(element 0 of -test.run ("a("): error parsing regexp: missing closing ): `a(`)m"},
      {"Add/b(", "-test.bench",
       R"m(element 1 of -test.bench ("b("): error parsing regexp: missing closing ): `b(`)m"},
      {"Test Add(", "-test.run",
       R"m(element 0 of -test.run ("Test_Add("): error parsing regexp: missing closing ): )m"
       R"m(`Test_Add(`)m"},
      {"x\u200b", "-test.run",
       R"m(element 0 of -test.run ("x\\u200b"): error parsing regexp: invalid escape )m"
       R"m(sequence: `\u`)m"},
      {"Add|x/y(", "-test.run",
       R"m(alternation 1 of element 1 of -test.run ("y("): error parsing regexp: missing )m"
       R"m(closing ): `y(`)m"},
      {"x)|y(", "-test.bench",
       R"m(alternation 0 of element 0 of -test.bench ("x)"): error parsing regexp: )m"
       R"m(unexpected ): `x)`)m"},
  };
  for (const auto& c : cases) {
    Selection selection;
    EXPECT_EQ(Selection::Compile(c.pattern, c.option, selection), c.message) << c.pattern;
  }
}

// The two checks after the failure rule out different mistakes. "TestSub" shows that the old
// pattern still selects, and "TestAdd" shows that the selection has not fallen back to its default
// state, which selects everything.
TEST(PatternTest, FailedCompileLeavesTheSelectionAsItWas) {
  Selection selection;
  ASSERT_EQ(Selection::Compile("Sub", "-test.run", selection), std::nullopt);
  ASSERT_NE(Selection::Compile("Add(", "-test.run", selection), std::nullopt);
  EXPECT_TRUE(selection.Selects("TestSub"));
  EXPECT_FALSE(selection.Selects("TestAdd"));
  EXPECT_TRUE(Selection().Selects("TestAdd"));
}

}  // namespace
}  // namespace runner
