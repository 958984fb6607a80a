/*
 * Builds report lines as new strings from the values passed in and keeps no state; a message's
 * source path is cut to its file name on the way.
 */
#include "runner/report.h"

#include <fmt/format.h>

namespace runner {

std::string_view SourceBaseName(std::string_view path) {
  size_t cut = path.rfind('/');
  // Tried only when the path has no "/", so "a/b\c.cc" gives "b\c.cc".
  if (cut == std::string_view::npos) cut = path.rfind('\\');
  if (cut != std::string_view::npos) path.remove_prefix(cut + 1);
  return path.empty() ? "???" : path;
}

std::string DecorateMessage(std::string_view file, uint32_t line, std::string_view message) {
  std::string out = fmt::format("    {}:{}: ", SourceBaseName(file), line == 0 ? 1 : line);
  if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
  for (size_t start = 0;;) {
    size_t end = message.find('\n', start);
    // On the last line `end` is npos, and substr cuts the huge count to what is left. An empty
    // message still makes this one pass.
    out.append(message.substr(start, end - start));
    out += '\n';
    if (end == std::string_view::npos) break;
    out.append(8, ' ');
    start = end + 1;
  }
  return out;
}

std::string RunLine(std::string_view test) { return fmt::format("=== RUN   {}\n", test); }

std::string ContinueLine(std::string_view test) { return fmt::format("=== CONT  {}\n", test); }

std::string TestResultLine(std::string_view status, std::string_view test, int64_t elapsed_ns) {
  return fmt::format("--- {}: {} ({:.2f}s)\n", status, test, static_cast<double>(elapsed_ns) / 1e9);
}

}  // namespace runner
