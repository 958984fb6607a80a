// The fuzz fixture's entry: a plain test, then fuzz targets that pass, fail on
// a stored input, take typed values, and misuse the handle.
#include "runner/fuzz.h"
#include "runner/run.h"

namespace fuzzfix {
void TestPlain(runner::TestHandle& t);
void FuzzBytes(runner::FuzzHandle& f);
void FuzzTyped(runner::FuzzHandle& f);
void FuzzMisused(runner::FuzzHandle& f);
void FuzzNoCheck(runner::FuzzHandle& f);
}  // namespace fuzzfix

namespace {

const runner::TestEntry tests[] = {{"TestPlain", fuzzfix::TestPlain}};

const runner::FuzzTargetEntry fuzz_targets[] = {
    {"FuzzBytes", fuzzfix::FuzzBytes},
    {"FuzzTyped", fuzzfix::FuzzTyped},
    {"FuzzMisused", fuzzfix::FuzzMisused},
    {"FuzzNoCheck", fuzzfix::FuzzNoCheck},
};

}  // namespace

int main(int argc, char** argv) {
  runner::Initialize(argc, argv);
  runner::Run run(runner::StandardHooks(), tests, {}, fuzz_targets);
  runner::ExitProcess(run.Execute());
}
