// What the generator writes: the entry of a test executable, or the names it
// would register.
#pragma once

#include <span>
#include <string>

#include "tools/entry_generator/finder.h"

namespace entry_generator {

// The whole entry: a note of the sources it was made from, a declaration of
// each routine in its namespace, the registration lists in the order found,
// and the runner's four entry steps. A list with no routine is left out of the
// run (a zero-length array is not C++).
std::string WriteEntry(std::span<const std::string> sources, std::span<const Routine> routines);

// One name a line, as the executable lists them: the tests, then the
// benchmarks, then the fuzz targets.
std::string ListNames(std::span<const Routine> routines);

}  // namespace entry_generator
