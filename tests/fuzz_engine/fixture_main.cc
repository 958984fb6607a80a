// A package with the planted bugs as fuzz targets: FuzzPlanted (a wrong byte
// swap) and FuzzPlantedFault (a read past a heap block). The engine's
// end-to-end fixture, built with the bugs and with them mended.
#include <span>
#include <string>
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

void FuzzPlantedFault(runner::FuzzHandle& f) {
  f.AddSeed(std::string_view("abcd"));
  f.Fuzz([](runner::TestHandle& t, std::string_view input) {
    std::string messages;
    if (!fuzz_engine_fixture::CheckTableLookUp(
            std::span(reinterpret_cast<const uint8_t*>(input.data()), input.size()), messages)) {
      t.Failf("the table held something unexpected");
    }
  });
}

const runner::TestEntry tests[] = {{"TestNothing", [](runner::TestHandle&) {}}};
const runner::FuzzTargetEntry fuzz_targets[] = {{"FuzzPlanted", FuzzPlanted},
                                                {"FuzzPlantedFault", FuzzPlantedFault}};

}  // namespace

int main(int argc, char** argv) {
  runner::Initialize(argc, argv);
  runner::Run run(runner::StandardHooks(), tests, {}, fuzz_targets);
  runner::ExitProcess(run.Execute());
}
