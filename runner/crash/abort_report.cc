#include "runner/crash/abort_report.h"

#include <fmt/format.h>

namespace runner {

std::string FormatFrames(const std::vector<platform::StackFrame>& frames, bool truncated) {
  std::string text;
  int number = 0;
  for (const platform::StackFrame& f : frames) {
    if (number == kMaxReportFrames) {
      truncated = true;
      break;
    }
    std::string function = f.function;
    if (function.empty()) {
      function = f.module.empty() ? "??" : fmt::format("?? ({}+{:#x})", f.module, f.module_offset);
    }
    fmt::format_to(std::back_inserter(text), "#{:<2} {:#018x} {}{}\n", number++, f.pc, function,
                   f.inlined ? " (inlined)" : "");
    if (!f.file.empty()) {
      if (f.line > 0) {
        fmt::format_to(std::back_inserter(text), "        {}:{}\n", f.file, f.line);
      } else {
        fmt::format_to(std::back_inserter(text), "        {}\n", f.file);
      }
    }
  }
  if (truncated) text += "...additional frames elided...\n";
  return text;
}

std::string FormatThread(const ThreadTrace& thread) {
  std::string text = fmt::format("thread \"{}\"", thread.name);
  if (!thread.state.empty()) text += " (" + thread.state + ")";
  text += ":\n";
  if (!thread.available) return text + "(stack not available)\n";
  return text + FormatFrames(thread.frames, thread.truncated);
}

std::string AbortReport(std::string_view error, const ThreadTrace& thread) {
  return fmt::format("panic: {}\n\n{}", error, FormatThread(thread));
}

std::string TimeoutPanicLine(std::string_view duration_text) {
  return fmt::format("panic: test timed out after {}\n", duration_text);
}

std::string TimeoutTraces(const std::vector<ThreadTrace>& threads) {
  std::string text;
  for (const ThreadTrace& t : threads) text += "\n" + FormatThread(t);
  return text;
}

}  // namespace runner
