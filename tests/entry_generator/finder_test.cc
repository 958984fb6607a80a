// The finder over small sources: what it takes as a routine, what it leaves,
// and where it refuses.
#include "tools/entry_generator/finder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace entry_generator {
namespace {

// "T a::b::TestX" (B, F for the other kinds), " C" added for C linkage.
std::vector<std::string> Describe(const std::vector<Routine>& routines) {
  std::vector<std::string> out;
  for (const Routine& r : routines) {
    // A kind that is neither test nor benchmark falls through to F.
    std::string d = r.kind == RoutineKind::kTest        ? "T "
                    : r.kind == RoutineKind::kBenchmark ? "B "
                                                        : "F ";
    // Namespaces come outermost first, so TestC in v1 inside a reads "T a::v1::TestC"; a routine
    // at file scope gets no prefix.
    for (const std::string& n : r.namespaces) d += n + "::";
    d += r.name + (r.c_linkage ? " C" : "");
    out.push_back(d);
  }
  return out;
}

// One small source and the descriptions expected of it, in order; an empty list means that nothing
// in the source may be taken for a routine.
struct FindCase {
  const char* what;
  const char* source;
  std::vector<std::string> routines;
};

// Each source here must scan without a problem, so near misses are passed over silently: Testify,
// or a TestE with a second parameter, is simply not a routine. The next test covers what is
// reported instead.
TEST(Finder, FindsTheRoutinesAndOnlyThem) {
  // Several rows hold decoys that a wrong reading would bring into the result. In the raw-string
  // row, the )" inside the literal does not end it, because its delimiter is x; ending there would
  // expose the } and TestD as code. In the #if 0 row, the inner #endif closes only #if X, so the
  // #else belongs to #if 0 and TestC is found. The static TestB of the members row is skipped,
  // whereas a static routine at namespace scope is refused.
  const FindCase cases[] = {
      {"the three kinds, in source order, every spelling of the handle",
       "void TestB(runner::TestHandle& t) {}\n"
       "void BenchmarkA(::runner::BenchmarkHandle &b) {}\n"
       "void TestA(TestHandle&) {}\n"
       "void FuzzA(runner::FuzzHandle& f) {}\n",
       {"T TestB", "B BenchmarkA", "T TestA", "F FuzzA"}},
      {"names: Test alone, digit, underscore, capital; not a lower-case letter",
       "void Test(runner::TestHandle& t) {}\n"
       "void Test2(runner::TestHandle& t) {}\n"
       "void Test_x(runner::TestHandle& t) {}\n"
       "void Testify(runner::TestHandle& t) {}\n"
       "void Benchmarking(runner::BenchmarkHandle& b) {}\n"
       "void Fuzzy(runner::FuzzHandle& f) {}\n"
       "void MyTest(runner::TestHandle& t) {}\n",
       {"T Test", "T Test2", "T Test_x"}},
      {"the handle must be that of the name's kind, alone, by non-const reference",
       "void TestA(runner::BenchmarkHandle& b) {}\n"
       "void BenchmarkA(runner::TestHandle& t) {}\n"
       "void TestB(const runner::TestHandle& t) {}\n"
       "void TestC(runner::TestHandle t) {}\n"
       "void TestD(runner::TestHandle* t) {}\n"
       "void TestE(runner::TestHandle& t, int n) {}\n"
       "void TestF(other::TestHandle& t) {}\n"
       "int TestG(runner::TestHandle& t) { return 0; }\n"
       "void TestH() {}\n",
       {}},
      {"namespaces: nested, a::b, inline, reopened, closed again",
       "namespace a {\n"
       "void TestA(runner::TestHandle& t) {}\n"
       "namespace b::c { void TestB(runner::TestHandle& t) {} }\n"
       "inline namespace v1 { void TestC(runner::TestHandle& t) {} }\n"
       "namespace d::inline e { void TestD(runner::TestHandle& t) {} }\n"
       "}  // namespace a\n"
       "void TestE(runner::TestHandle& t) {}\n"
       "namespace [[deprecated]] a { void TestF(runner::TestHandle& t) {} }\n",
       {"T a::TestA", "T a::b::c::TestB", "T a::v1::TestC", "T a::d::e::TestD", "T TestE",
        "T a::TestF"}},
      {"comments, strings, characters and raw strings hide braces and routines",
       "// void TestA(runner::TestHandle& t) {}\n"
       "/* void TestB(runner::TestHandle& t) {}\n namespace x { */\n"
       "const char* s = \"}{ \\\" void TestC(runner::TestHandle& t) {}\";\n"
       "const char c = '{', d = '\\'', e = '}';\n"
       "const char* r = R\"x(\n)\" } void TestD(runner::TestHandle& t) {} )x\";\n"
       "const char* u = u8R\"(})\";\n"
       "const int n = 1'000'000;\n"
       "void TestE(runner::TestHandle& t) { t.Log(\"}\"); }\n",
       {"T TestE"}},
      {"preprocessor lines, spliced ones too, and #if 0 groups are not code",
       "#define OPEN {\n"
       "#define ROUTINE void TestA(runner::TestHandle& t) \\\n  {\n"
       "#if 0\n"
       "void TestB(runner::TestHandle& t) {}\n"
       "#if X\n#endif\n"
       "#else\n"
       "void TestC(runner::TestHandle& t) {}\n"
       "#endif\n",
       {"T TestC"}},
      {"members, lambdas, local classes and bodies are not routines",
       "struct S {\n"
       "  void TestA(runner::TestHandle& t) {}\n"
       "  static void TestB(runner::TestHandle& t) {}\n"
       "};\n"
       "void S::TestC(runner::TestHandle& t) {}\n"
       "auto TestD = [](runner::TestHandle& t) {};\n"
       "void Helper() {\n"
       "  struct L { void TestE(runner::TestHandle& t) {} };\n"
       "  auto TestF = [](runner::TestHandle& t) { { } };\n"
       "}\n"
       "int table[] = {1, 2};\n"
       "void TestG(runner::TestHandle& t) { auto f = [&] { if (true) { } }; }\n",
       {"T TestG"}},
      {"a declaration without a body is not a definition",
       "void TestA(runner::TestHandle& t);\n"
       "extern void TestB(runner::TestHandle& t);\n",
       {}},
      {"templates are not routines",
       "template <typename T> void TestA(runner::TestHandle& t) {}\n"
       "template <> void TestB<int>(runner::TestHandle& t) {}\n",
       {}},
      {"attributes, noexcept and extern are allowed",
       "[[maybe_unused]] void TestA([[maybe_unused]] runner::TestHandle& t) noexcept {}\n"
       "__attribute__((noinline)) void TestB(runner::TestHandle& t) noexcept(true) {}\n"
       "extern void TestC(runner::TestHandle& t) {}\n",
       {"T TestA", "T TestB", "T TestC"}},
      {"C linkage, by block or by specifier",
       "extern \"C\" {\n"
       "namespace n { void TestA(runner::TestHandle& t) {} }\n"
       "}\n"
       "extern \"C\" void TestB(runner::TestHandle& t) {}\n"
       "extern \"C++\" { void TestC(runner::TestHandle& t) {} }\n",
       {"T n::TestA C", "T TestB C", "T TestC"}},
      {"a macro call without its semicolon hides nothing; function-try-blocks",
       "REGISTER(x)\n"
       "void TestA(runner::TestHandle& t) {}\n"
       "DECLARE(y, (z))\n"
       "namespace n { void TestB(runner::TestHandle& t) try {} catch (...) {} }\n",
       {"T TestA", "T n::TestB"}},
      {"a constructor's initializers and using-directives",
       "using namespace std;\n"
       "namespace fs = std::filesystem;\n"
       "S::S() : a{1}, b{2} {}\n"
       "void TestA(runner::TestHandle& t) {}\n",
       {"T TestA"}},
  };
  for (const FindCase& c : cases) {
    const SourceScan scan = ScanSource(c.source);
    // Calling front() on an empty list would be undefined, but GoogleTest evaluates the streamed
    // message only when the expectation fails, and then there is a problem to show.
    EXPECT_TRUE(scan.problems.empty()) << c.what << ": " << scan.problems.front().reason;
    EXPECT_EQ(Describe(scan.routines), c.routines) << c.what;
  }
}

// A source with exactly one problem, the line it must be reported at, counted from 1, and text its
// reason must contain.
struct ProblemCase {
  const char* what;
  const char* source;
  int line;
  const char* reason;  // a part of it
};

// The first rows hold routines whose name and handle fit but whose linkage or inline specifier
// rules them out; they must be reported, not dropped silently. The others break the source's
// braces or literals.
TEST(Finder, RefusesWhatAnEntryCannotCallOrCannotRead) {
  const ProblemCase cases[] = {
      {"anonymous namespace", "namespace {\n\nvoid TestA(runner::TestHandle& t) {}\n}\n", 3,
       "TestA is in an anonymous namespace: another file cannot call it"},
      {"inside an anonymous namespace",
       "namespace {\nnamespace a {\nvoid TestA(TestHandle& t) {}\n}\n}", 3,
       "TestA is in an anonymous namespace"},
      {"static", "static void BenchmarkA(runner::BenchmarkHandle& b) {}\n", 1,
       "BenchmarkA is static: another file cannot call it"},
      {"inline", "\ninline void TestA(runner::TestHandle& t) {}\n", 2, "TestA is inline"},
      {"a brace never closed", "namespace a {\nvoid TestA(runner::TestHandle& t) {}\n", 1,
       "unbalanced braces: this '{' is never closed"},
      {"a body never closed", "void TestA(runner::TestHandle& t) {\n  if (x) {\n}\n", 1,
       "unbalanced braces: this '{' is never closed"},
      {"a brace closing nothing", "void TestA(runner::TestHandle& t) {}\n}\n", 2,
       "unbalanced braces: this '}' closes nothing"},
      {"an unterminated comment", "void TestA(runner::TestHandle& t) {}\n/* x\n", 2,
       "unterminated comment"},
      {"an unterminated string", "\nconst char* s = \"abc;\n", 2, "unterminated string literal"},
      {"an unterminated raw string", "const char* s = R\"x(abc)\";\n", 1,
       "unterminated raw string literal"},
  };
  for (const ProblemCase& c : cases) {
    const SourceScan scan = ScanSource(c.source);
    // The check of problems[0] below needs an element, hence ASSERT; a failure ends the test and
    // leaves later rows unchecked. A count of exactly one also rules out follow-up complaints
    // about the same fault.
    ASSERT_EQ(scan.problems.size(), 1u) << c.what;
    EXPECT_EQ(scan.problems[0].line, c.line) << c.what;
    EXPECT_NE(scan.problems[0].reason.find(c.reason), std::string::npos)
        << c.what << ": " << scan.problems[0].reason;
  }
}

// FindAll covers several sources together, which adds a check that no single scan can make:
// whether a name is defined twice.
TEST(Finder, AllSourcesInOrderAndNamesOnce) {
  const SourceText sources[] = {
      {"a.cc", "namespace p {\nvoid BenchmarkA(runner::BenchmarkHandle& b) {}\n}\n"},
      {"b.cc", "namespace p {\nvoid TestA(runner::TestHandle& t) {}\n}\n"},
  };
  const Found found = FindAll(sources);
  EXPECT_TRUE(found.problems.empty());
  EXPECT_EQ(Describe(found.routines), (std::vector<std::string>{"B p::BenchmarkA", "T p::TestA"}));
  // Guards the indexing of routines[1] below.
  ASSERT_EQ(found.routines.size(), 2u);
  EXPECT_EQ(found.routines[1].path, "b.cc");
  EXPECT_EQ(found.routines[1].line, 2);

  // One name twice, even in two namespaces, and a file's problems: each with
  // its place, and no routines at all.
  const SourceText clashing[] = {
      {"a.cc", "namespace p { void TestA(runner::TestHandle& t) {} }\n"},
      {"b.cc", "\nnamespace q { void TestA(runner::TestHandle& t) {} }\n"},
      {"c.cc", "static void TestC(runner::TestHandle& t) {}\n"},
  };
  const Found clash = FindAll(clashing);
  // A problem withholds the whole result, so even the TestA of a.cc, which has no fault of its
  // own, is not returned.
  EXPECT_TRUE(clash.routines.empty());
  EXPECT_EQ(clash.problems,
            (std::vector<std::string>{
                "c.cc:1: TestC is static: another file cannot call it, so no entry can list it",
                "b.cc:2: TestA is defined already at a.cc:1: the runner tells routines apart by "
                "name"}));
}

}  // namespace
}  // namespace entry_generator
