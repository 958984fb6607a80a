// An entry that makes the mistakes the run refuses, one per value of
// ENTRY_MISTAKE: "repeated" (two tests of one name, one passing, one
// failing), "no_initialize" (the run made and executed without Initialize).
// Unset, it is a sound entry of the same routines.
#include <cstdlib>
#include <span>
#include <string_view>

#include "runner/run.h"

namespace {

void TestPasses(runner::TestHandle&) {}

void TestFails(runner::TestHandle& t) { t.Failf("this one fails"); }

const runner::TestEntry sound[] = {
    {"TestPasses", TestPasses},
    {"TestFails", TestFails},
};

const runner::TestEntry repeated[] = {
    {"TestSame", TestPasses},
    {"TestSame", TestFails},
};

}  // namespace

int main(int argc, char** argv) {
  const char* mistake = std::getenv("ENTRY_MISTAKE");
  const std::string_view which = mistake != nullptr ? mistake : "";
  if (which != "no_initialize") runner::Initialize(argc, argv);
  const std::span<const runner::TestEntry> tests =
      which == "repeated" ? std::span<const runner::TestEntry>(repeated) : sound;
  runner::Run run(runner::StandardHooks(), tests);
  runner::ExitProcess(run.Execute());
}
