/*
 * Runs examples one after another, each on a fresh thread, and fails those whose captured standard
 * output does not match the expected text. RunExamples makes a test state per example, CallExample
 * runs the routine between starting and stopping the capture, and a mismatch is recorded in that
 * state. Both texts are trimmed alike before they are compared or shown. The caller reads the
 * verdict only after joining the thread.
 */
#include "runner/run/example_phase.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "runner/base/sync.h"
#include "runner/crash/run_end.h"
#include "runner/platform/process/output_capture.h"
#include "runner/report/report.h"
#include "runner/run/test_state.h"

namespace runner {
namespace {

bool IsTrailingBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::vector<std::string_view> LinesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  if (text.empty()) return lines;
  for (std::size_t begin = 0;;) {
    const std::size_t end = text.find('\n', begin);
    // On the last line end is npos and substr clamps the length. "a\n" gives "a" and then an empty
    // line.
    lines.push_back(text.substr(begin, end - begin));
    if (end == std::string_view::npos) break;
    begin = end + 1;
  }
  return lines;
}

// On the example's own thread, as its test state calls it.
void CallExample(void* entry, TestHandle* t) {
  if (t == nullptr) return;
  const ExampleEntry& example = *static_cast<const ExampleEntry*>(entry);
  internal::TestState& state = internal::HandleAccess::StateOf(*t);
  platform::OutputCapture capture;
  if (auto error = capture.Start()) {
    state.FailWithLines(ExampleCaptureFailedLine(*error));
    return;
  }
  example.routine();
  const std::string got = capture.Stop();
  if (!ExampleOutputMatches(got, example.expected_output, example.output)) {
    state.FailWithLines(
        ExampleMismatchLines(TrimExampleOutput(got), TrimExampleOutput(example.expected_output)));
  }
}

}  // namespace

std::string TrimExampleOutput(std::string_view text) {
  std::vector<std::string_view> lines = LinesOf(text);
  for (std::string_view& line : lines) {
    while (!line.empty() && IsTrailingBlank(line.back())) line.remove_suffix(1);
  }
  const auto first =
      std::find_if(lines.begin(), lines.end(), [](std::string_view line) { return !line.empty(); });
  // base() is one past the last non-blank line. When every line is blank, first is end() and
  // base() is begin(), so the < test skips the loop and the result is empty.
  const auto last = std::find_if(lines.rbegin(), lines.rend(),
                                 [](std::string_view line) { return !line.empty(); });
  std::string out;
  for (auto line = first; line < last.base(); ++line) {
    if (line != first) out += '\n';
    out += *line;
  }
  return out;
}

bool ExampleOutputMatches(std::string_view got, std::string_view want, ExampleOutput how) {
  if (how == ExampleOutput::kNone) return true;
  const std::string got_text = TrimExampleOutput(got);
  const std::string want_text = TrimExampleOutput(want);
  if (how == ExampleOutput::kExact) return got_text == want_text;
  std::vector<std::string_view> got_lines = LinesOf(got_text);
  std::vector<std::string_view> want_lines = LinesOf(want_text);
  // Sorting keeps duplicates: "b\na" matches "a\nb", but "a\na\nb" does not.
  std::sort(got_lines.begin(), got_lines.end());
  std::sort(want_lines.begin(), want_lines.end());
  return got_lines == want_lines;
}

bool RunExamples(std::span<const ExampleEntry* const> examples, TestContext& context) {
  bool passed = true;
  // An example never pauses, so its group stays empty; a test state needs one.
  internal::ParallelGroup group(context);
  for (const ExampleEntry* example : examples) {
    if (context.StopStarting()) break;
    auto state = std::make_unique<internal::TestState>(example->name, context, group);
    internal::TestState* const s = state.get();
    if (context.verbose()) context.PrintOwnLine(example->name, RunLine(example->name));
    // Read before the thread starts: with 4 gone, the target is 5. Read later, a quick example
    // could already be counted, and the wait would ask for one thread too many.
    const uint64_t gone_target = crash::TestThreadsGone() + 1;
    std::thread thread([s, example] {
      crash::WatchTestThread();
      s->RunOnThisThread({&CallExample, const_cast<ExampleEntry*>(example)});
    });
    crash::AwaitTestThreads([&] { return crash::TestThreadsGone() >= gone_target; });
    // The thread uses a raw pointer to the state, so it must end before this iteration destroys
    // the state.
    JoinThread(thread);
    state->FinishIfThreadEnded();
    if (state->failed()) passed = false;
  }
  group.Release();
  return passed;
}

}  // namespace runner
