// What the run reads of a fuzz handle once the target's routine has returned:
// its seeds, its check, and what the routine did wrong.
#pragma once

#include <memory>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runner/fuzz.h"

namespace runner::internal {

struct FuzzProblem {
  std::source_location where;
  std::string text;
};

struct FuzzHandleAccess {
  static std::unique_ptr<FuzzHandle> New() { return std::unique_ptr<FuzzHandle>(new FuzzHandle()); }
  // The seeds' bytes, in the order added.
  static std::vector<std::string> Seeds(const FuzzHandle& f);
  // What keeps the target from being run: a Fuzz call missing or repeated,
  // AddSeed after it, a seed whose values do not fit the check. Empty when the
  // check may run.
  static std::vector<FuzzProblem> Problems(const FuzzHandle& f, std::string_view target);
  // Runs the check on one input; only when there are no problems.
  static void RunCheck(FuzzHandle& f, TestHandle& t, std::span<const std::uint8_t> input) {
    f.run_check_(f.check_, t, input);
  }
};

// Kinds as FuzzKinds writes them ("i4,t"), for a reader ("int32, text").
std::string FuzzKindsText(std::string_view kinds);

}  // namespace runner::internal
