/*
 * Turns captured stacks into report text in two ways. AbortReport builds on FormatThread, which
 * builds on FormatFrames, and these return strings that allocate as they grow. The Add functions
 * append to a RawText the caller owns, so they need no heap and print bare addresses. The caller
 * orders the pieces, such as the running-tests head before its entries.
 */
#include "runner/crash/abort_report.h"

#include <fmt/format.h>

#include <cstring>

namespace runner {

std::string FormatFrames(const std::vector<platform::StackFrame>& frames, bool truncated) {
  std::string text;
  int number = 0;
  for (const platform::StackFrame& f : frames) {
    // Reached only when a frame beyond the limit exists: 64 frames add no note of their own, a
    // 65th does.
    if (number == kMaxReportFrames) {
      truncated = true;
      break;
    }
    std::string function = f.function;
    if (function.empty()) {
      function = f.module.empty() ? "??" : fmt::format("?? ({}+{:#x})", f.module, f.module_offset);
    }
    // The width of 18 counts the "0x", leaving 16 zero-padded digits; the number is padded to two
    // columns, so #9 and #10 line up.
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

void AddTimeoutPanicLine(crash::RawText& text, std::string_view duration_text) {
  text.Add("panic: test timed out after ").Add(duration_text).Add("\n");
}

void AddRawTimeoutThread(crash::RawText& text, const platform::CapturedThread& thread) {
  // strnlen stops at the array's end, so a name that fills it without a terminator is not read
  // past.
  text.Add("\nthread \"").Add({thread.name, strnlen(thread.name, sizeof thread.name)}).Add("\":\n");
  if (!thread.captured) {
    text.Add("(stack not available)\n");
    return;
  }
  for (int i = 0; i < thread.depth && i < kMaxReportFrames; ++i) {
    text.Add("#").AddDecimal(static_cast<uint64_t>(i)).Add(i < 10 ? "  " : " ");
    text.AddPaddedHex(thread.pcs[i]).Add("\n");
  }
  if (thread.truncated || thread.depth > kMaxReportFrames) {
    text.Add("...additional frames elided...\n");
  }
}

void AddThreadsLeftOut(crash::RawText& text, std::size_t count) {
  text.Add("\n...").AddDecimal(count).Add(count == 1 ? " more thread" : " more threads");
  text.Add(" left out\n");
}

void AddRunningTestsHead(crash::RawText& text) { text.Add("running tests:\n"); }

// Rounding comes before the split into seconds and remainder, so a carry reaches the seconds:
// 995,000,000 ns gives 100 hundredths, shown as 1.00s. Zero or negative times show 0.00s.
void AddRunningTest(crash::RawText& text, std::string_view name, int64_t elapsed_ns) {
  // Hundredths of a second, rounded, as "%.2f" would show the seconds.
  const uint64_t hundredths =
      elapsed_ns > 0 ? (static_cast<uint64_t>(elapsed_ns) + 5'000'000) / 10'000'000 : 0;
  text.Add("\t").Add(name).Add(" (").AddDecimal(hundredths / 100).Add(".");
  // Without this zero, 102 hundredths would read 1.2s instead of 1.02s.
  if (hundredths % 100 < 10) text.Add("0");
  text.AddDecimal(hundredths % 100).Add("s)\n");
}

void AddRunningTestsLeftOut(crash::RawText& text, std::size_t count) {
  text.Add("\t...and ").AddDecimal(count).Add(" more\n");
}

}  // namespace runner
