// Path rules for the files the runner writes.
#pragma once

#include <string>
#include <string_view>

namespace runner::platform {

#if defined(_WIN32)
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// A path counts as absolute when it starts with a drive letter and a colon, a
// backslash or a slash, on every system.
inline bool IsAbsolutePath(std::string_view path) {
  if (path.empty()) return false;
  if (path[0] == '/' || path[0] == '\\') return true;
  char c = path[0];
  return path.size() >= 2 && path[1] == ':' && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
}

// Places a relative path in `dir` (when `dir` is set); the directory is neither
// checked nor created.
inline std::string OutputPath(std::string_view dir, std::string_view path) {
  if (dir.empty() || IsAbsolutePath(path)) return std::string(path);
  std::string joined(dir);
  joined += kPathSeparator;
  joined += path;
  return joined;
}

}  // namespace runner::platform
