/*
 * Numbers repeated child names from counts kept in the caller's map.
 */
#include "runner/run/child_names.h"

#include <fmt/format.h>

#include "runner/cli/pattern.h"

namespace runner {

std::string UniqueChildName(ChildNames& taken, std::string_view parent, std::string_view name) {
  std::string base(parent);
  base += '/';
  base += RewriteLevel(name);
  int& count = taken[base];
  std::string full = count == 0 && !name.empty() ? base : fmt::format("{}#{:02d}", base, count);
  while (full != base && taken.contains(full)) full = fmt::format("{}#{:02d}", base, ++count);
  ++count;
  // A child that later asks for "a#01" itself finds count 1 and becomes "a#01#01".
  if (full != base) taken.try_emplace(full, 1);
  return full;
}

}  // namespace runner
