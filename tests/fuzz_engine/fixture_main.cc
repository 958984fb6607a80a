// A package with one fuzz target, FuzzPlanted, over the planted byte swap: the
// engine's end-to-end fixture, built with the bug and with it mended.
#include <string_view>

#include "runner/fuzz.h"
#include "runner/run.h"
#include "tests/fuzz_engine/planted.h"

namespace {

void FuzzPlanted(runner::FuzzHandle& f) {
  f.AddSeed(std::string_view("\x01\x02\x03\x04", 4));
  f.AddSeed(std::string_view("abcd"));
  f.AddSeed(std::string_view("ab"));
  f.Fuzz([](runner::TestHandle& t, std::string_view input) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(input.data());
    if (input.size() < 4) return;
    const uint32_t word = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                          uint32_t{bytes[3]} << 24;
    const uint32_t back = fuzz_engine_fixture::SwapBytes(fuzz_engine_fixture::SwapBytes(word));
    if (back != word) t.Failf("SwapBytes twice turned 0x%08x into 0x%08x", word, back);
  });
}

const runner::TestEntry tests[] = {{"TestNothing", [](runner::TestHandle&) {}}};
const runner::FuzzTargetEntry fuzz_targets[] = {{"FuzzPlanted", FuzzPlanted}};

}  // namespace

int main(int argc, char** argv) {
  runner::Initialize(argc, argv);
  runner::Run run(runner::StandardHooks(), tests, {}, fuzz_targets);
  runner::ExitProcess(run.Execute());
}
