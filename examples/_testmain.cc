// The entry of roman's test executable: its lists, then the runner's four steps.
#include "roman/roman_example.h"
#include "roman/roman_test.h"
#include "runner/run.h"

namespace {

// Each entry pairs a name with its function, and nothing ties the two together, so a renamed
// function needs its string changed too.
const runner::TestEntry tests[] = {
    {"TestToRoman", roman::TestToRoman},     {"TestFromRoman", roman::TestFromRoman},
    {"TestRoundTrip", roman::TestRoundTrip}, {"TestNumeralFile", roman::TestNumeralFile},
    {"TestOverline", roman::TestOverline},   {"TestSleep", roman::TestSleep},
};

const runner::BenchmarkEntry benchmarks[] = {
    {"BenchmarkRoundTrip", roman::BenchmarkRoundTrip},
    {"BenchmarkFromRoman", roman::BenchmarkFromRoman},
    {"BenchmarkToRomanParallel", roman::BenchmarkToRomanParallel},
};

const runner::FuzzTargetEntry fuzz_targets[] = {
    {"FuzzRoundTrip", roman::FuzzRoundTrip},
};

// An example also carries its expected output. ExampleToRoman leaves the last field at its
// default.
const runner::ExampleEntry examples[] = {
    {"ExampleToRoman", roman::ExampleToRoman, roman::kExampleToRomanOutput},
    {"ExampleFromRoman", roman::ExampleFromRoman, roman::kExampleFromRomanOutput,
     runner::ExampleOutput::kUnordered},
};

}  // namespace

int main(int argc, char** argv) {
  runner::Initialize(argc, argv);
  // The four tables have static storage, so they outlive the run. Initialize has already received
  // the command line by this point.
  runner::Run run(runner::StandardHooks(), tests, benchmarks, fuzz_targets, examples);
  runner::ExitProcess(run.Execute());
}
