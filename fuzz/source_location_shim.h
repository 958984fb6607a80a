// Forced into every compilation of the clang fuzz build. clang 14 lacks the
// builtin that libstdc++ 12 builds std::source_location on, so <source_location>
// declares nothing there, and the runner's handles cannot be compiled. This gives
// the same type from the older builtins clang 14 does have; with a compiler that
// has the builtin, the library's own type is used and this adds nothing.
#pragma once

#if defined(__clang__) && !__has_builtin(__builtin_source_location)
#include <source_location>  // claims the header's guard, so nothing redefines the type

namespace std {
struct source_location {
  static constexpr source_location current(const char* file = __builtin_FILE(),
                                           const char* function = __builtin_FUNCTION(),
                                           unsigned line = __builtin_LINE(),
                                           unsigned column = __builtin_COLUMN()) noexcept {
    source_location where;
    where.file_ = file;
    where.function_ = function;
    where.line_ = line;
    where.column_ = column;
    return where;
  }
  constexpr source_location() noexcept = default;
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr const char* function_name() const noexcept { return function_; }
  constexpr unsigned line() const noexcept { return line_; }
  constexpr unsigned column() const noexcept { return column_; }

 private:
  const char* file_ = "";
  const char* function_ = "";
  unsigned line_ = 0;
  unsigned column_ = 0;
};
}  // namespace std
#endif
