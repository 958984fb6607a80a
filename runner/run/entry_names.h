// The names of a run's four lists, checked when the run is made: a name the
// runner could not select, report apart or read back is a mistake of the
// entry, said before anything runs.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace runner {

// The lists' names as the check reads them: one list of names per kind, in
// registration order.
struct EntryNameLists {
  std::span<const std::string_view> tests;
  std::span<const std::string_view> benchmarks;
  std::span<const std::string_view> fuzz_targets;
  std::span<const std::string_view> examples;
};

// The complaint, whole ("testing: " and no line break), for the first name
// that breaks a rule, reading the lists in the order above: it names the list,
// the entry's position (from 1), the name quoted and the rule. Nothing when
// every name keeps the rules.
std::optional<std::string> CheckEntryNames(const EntryNameLists& lists);

}  // namespace runner
