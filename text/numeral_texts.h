// The decimal numerals of 0 up to a count, one after another with no separator,
// built three ways: each way's one step, and the whole text. The package's
// benchmarks time the whole texts, and its tests read the very text that a
// benchmark builds.
#pragma once

#include <cstdint>
#include <string>

#include "text/builder.h"
#include "text/numeral.h"
#include "text/sprintf.h"

namespace text {

// A new text: formatted printing of "%s%d" over the text so far and j.
inline std::string SprintfStep(const std::string& str, int64_t j) {
  return Sprintf("%s%d", str, j);
}

// A new text: the text so far concatenated with j's decimal numeral.
inline std::string ConcatStep(const std::string& str, int64_t j) { return str + Numeral(j); }

// j's decimal numeral appended to the builder in place.
inline void BuilderStep(Builder& builder, int64_t j) { builder.Append(Numeral(j).view()); }

// The numerals of 0 to count - 1, each method's way: the first two make a new
// text at every step, the builder grows one in place.
inline std::string TextBySprintf(int64_t count) {
  std::string str;
  for (int64_t j = 0; j < count; j++) {
    str = SprintfStep(str, j);
  }
  return str;
}

inline std::string TextByConcat(int64_t count) {
  std::string str;
  for (int64_t j = 0; j < count; j++) {
    str = ConcatStep(str, j);
  }
  return str;
}

inline Builder TextByBuilder(int64_t count) {
  Builder builder;
  for (int64_t j = 0; j < count; j++) {
    BuilderStep(builder, j);
  }
  return builder;
}

}  // namespace text
