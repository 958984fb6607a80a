// The names of a run's four lists, checked when the run is made: a name the
// runner could not select, report apart or read back is a mistake of the
// entry, said before anything runs.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "runner/registry.h"

namespace runner {

struct EntryLists {
  std::span<const TestEntry> tests;
  std::span<const BenchmarkEntry> benchmarks;
  std::span<const FuzzTargetEntry> fuzz_targets;
  std::span<const ExampleEntry> examples;
};

// The complaint, whole ("testing: " and no line break), for the first name
// that breaks a rule, reading the lists in the order above: it names the list,
// the entry's position (from 1), the name quoted and the rule. Nothing when
// every name keeps the rules. Every run pays for it, so a sound set of lists
// costs no allocation up to a few dozen names.
std::optional<std::string> CheckEntryNames(const EntryLists& lists);

}  // namespace runner
