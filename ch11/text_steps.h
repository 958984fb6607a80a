// Each way of building the text of numerals: one step, and one whole text as a
// benchmark's iteration builds it. The benchmarks run the whole texts, and the
// package's tests read the very text that a benchmark builds.
#pragma once

#include <cstdint>
#include <string>

#include "ch11/add.h"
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

// The numerals of 0 to numbers - 1, one after another, each method's way.
inline std::string TextBySprintf() {
  std::string str;
  for (int64_t j = 0; j < numbers; j++) {
    str = SprintfStep(str, j);
  }
  return str;
}

inline std::string TextByConcat() {
  std::string str;
  for (int64_t j = 0; j < numbers; j++) {
    str = ConcatStep(str, j);
  }
  return str;
}

inline std::string TextByBuilder() {
  std::string builder;
  for (int64_t j = 0; j < numbers; j++) {
    BuilderStep(builder, j);
  }
  return builder;
}

}  // namespace ch11
