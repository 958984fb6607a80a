// The examples fixture's entry: two tests, then examples of every kind.
#include "runner/run.h"

namespace fixture_examples {
// The routines live in examples.cc and are redeclared here by hand, so a signature changed there
// must be changed here too or the link fails.
void TestPasses(runner::TestHandle& t);
void TestFails(runner::TestHandle& t);
void ExampleExact();
// Prints c, b, c, a, which matches the expected a, b, c, c once order is ignored.
void ExampleUnordered();
void ExampleMismatch();
// Prints b, a, c, c against a, b, c: the second c has no partner, so repeats count even without
// order.
void ExampleUnorderedMismatch();
void ExampleUnchecked();
void ExampleMixedStreams();
void ExampleSilent();
void ExampleThrows();
void ExampleHangs();
}  // namespace fixture_examples

namespace {

namespace fx = fixture_examples;

const runner::TestEntry tests[] = {
    {"TestPasses", fx::TestPasses},
    {"TestFails", fx::TestFails},
};

// Blank lines around and blanks ending a line are not compared.
const runner::ExampleEntry examples[] = {
    {"ExampleExact", fx::ExampleExact, "\none\n  two\n\n"},
    {"ExampleUnordered", fx::ExampleUnordered, "a\nb\nc\nc", runner::ExampleOutput::kUnordered},
    {"ExampleMismatch", fx::ExampleMismatch, "one\nthree\n"},
    {"ExampleUnorderedMismatch", fx::ExampleUnorderedMismatch, "a\nb\nc",
     runner::ExampleOutput::kUnordered},
    {"ExampleUnchecked", fx::ExampleUnchecked, "", runner::ExampleOutput::kNone},
    {"ExampleMixedStreams", fx::ExampleMixedStreams, "printf, cout\nraw\nprintf again\ncout again"},
    {"ExampleSilent", fx::ExampleSilent},
    {"ExampleThrows", fx::ExampleThrows, "never reached"},
    {"ExampleHangs", fx::ExampleHangs, "never reached"},
};

}  // namespace

int main(int argc, char** argv) {
  runner::Initialize(argc, argv);
  // Arguments go by position: the two empty braces fill the benchmarks and the fuzz targets, so
  // the examples arrive fifth.
  runner::Run run(runner::StandardHooks(), tests, {}, {}, examples);
  runner::ExitProcess(run.Execute());
}
