// One step of each way of building the text of numerals. The benchmarks run these,
// and the package's tests run them to read the text that a benchmark builds.
#pragma once

#include <cstdint>
#include <string>

#include "ch11/numeral.h"
#include "ch11/sprintf_new.h"

namespace ch11 {

// A new text: formatted printing of "%s%d" over the text so far and j.
inline std::string SprintfStep(const std::string& str, int64_t j) {
  return SprintfNew("%s%d", str, j);
}

// A new text: the text so far concatenated with j's decimal numeral.
inline std::string ConcatStep(const std::string& str, int64_t j) { return str + Numeral(j); }

// j's decimal numeral appended to the builder in place.
inline void BuilderStep(std::string& builder, int64_t j) { builder.append(Numeral(j).view()); }

}  // namespace ch11
