// What the fuzz targets share: a failed property must end the process loudly,
// so that the fuzzing engine keeps the input and a replay fails.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <string_view>

namespace fuzz {

// Aborts with `what` and the caller's line when `holds` is false.
inline void Require(bool holds, std::string_view what,
                    std::source_location where = std::source_location::current()) {
  if (holds) return;
  std::fprintf(stderr, "%s:%u: property failed: %.*s\n", where.file_name(),
               static_cast<unsigned>(where.line()), static_cast<int>(what.size()), what.data());
  std::abort();
}

inline std::string_view AsText(const uint8_t* data, size_t size) {
  return size == 0 ? std::string_view()
                   : std::string_view(reinterpret_cast<const char*>(data), size);
}

// Whether a regular expression is cheap enough to compile on every input. RE2
// copies a counted repetition's operand once per count, so a few "{1000}" over
// a Unicode class take a large part of a second to compile and starve the
// search of executions while finding nothing new past the size limit, which
// the unit tests cover. Long expressions are left out for the same reason.
inline bool CheapToCompile(std::string_view expression) {
  if (expression.size() > 256) return false;
  uint64_t copies = 0;
  for (size_t i = 0; i < expression.size(); ++i) {
    if (expression[i] != '{') continue;
    uint64_t count = 0;
    for (size_t j = i + 1; j < expression.size(); ++j) {
      const char c = expression[j];
      if (c >= '0' && c <= '9') {
        count = std::min<uint64_t>(count * 10 + (c - '0'), 1'000'000);
      } else if (c != ',') {
        break;
      }
    }
    copies += count;
  }
  return copies <= 200;
}

}  // namespace fuzz
