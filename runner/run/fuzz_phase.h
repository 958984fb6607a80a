// Fuzz targets in a run: as tests on every build, over their seeds and stored
// inputs, and handed to the fuzzing engine under -test.fuzz.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runner/cli/options.h"
#include "runner/cli/pattern.h"
#include "runner/fuzz/engine.h"
#include "runner/registry.h"
#include "runner/report/output.h"

namespace runner {

// The body of the test named after `target`: the target's routine states its
// seeds and check, then each seed ("seed#0", ...) and each stored input (by
// file name, in byte order) runs as a child test of `t`.
void RunFuzzTargetAsTest(const FuzzTargetEntry& target, TestHandle& t);

// Calls the target's routine and makes what the engine drives. When the
// routine did not state a usable check, returns nothing and sets `failure`
// to the target's failing result block ("--- FAIL: ..." and its messages).
std::optional<internal::FuzzTargetForEngine> PrepareForEngine(const FuzzTargetEntry& target,
                                                              std::string& failure);

struct FuzzModeInputs {
  const Options* options = nullptr;
  std::string_view program;
  MatchFunction match = nullptr;
  std::span<const FuzzTargetEntry> targets;
};

// -test.fuzz: the run's status when the pattern picks out targets to fuzz
// (the engine's, or a complaint's), after writing what goes with it; nothing
// when it matches no target, and the run goes on as it would without it.
std::optional<int> RunFuzzMode(const FuzzModeInputs& in, Output& out, Output& err);

}  // namespace runner
