// The full name of a child test or benchmark: one rule for both, so that a
// pattern selects them alike.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace runner {

// The names a parent has given its children, each with the count of times its
// base was asked for.
using ChildNames = std::map<std::string, int, std::less<>>;

// The parent's name, "/", and the child's own as a level of a selection
// pattern is rewritten (blanks become "_"). An empty name, and every repeat of
// a name, is told apart by a number ("#00", "#01", ...), skipping names taken
// already. Records the name in `taken`.
std::string UniqueChildName(ChildNames& taken, std::string_view parent, std::string_view name);

}  // namespace runner
