// Examples: routines that print, checked against the output they were
// registered with. They run after a pass's tests, one at a time, each on a
// thread of its own like a test (so a crash or the time-out reports them as
// it reports a test), with standard output captured while the routine runs.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "runner/registry.h"
#include "runner/run/test_context.h"

namespace runner {

// An output as it is compared: blank lines at the start and at the end are
// dropped, and so are the spaces, tabs and carriage returns that end each
// line (a console's line ends, and blanks nobody sees). No line break ends it.
std::string TrimExampleOutput(std::string_view text);

// Whether `got` matches `want` as `how` asks, both trimmed first. kNone never
// fails.
bool ExampleOutputMatches(std::string_view got, std::string_view want, ExampleOutput how);

// Whether an example runs at all: one without expected output does not.
inline bool ExampleRuns(const ExampleEntry& example) {
  return example.output != ExampleOutput::kNone;
}

// Runs the given examples once, in order, each on a thread of its own while
// the caller waits; true if all passed. Stops starting them as the tests do
// (-test.failfast).
bool RunExamples(std::span<const ExampleEntry* const> examples, TestContext& context);

}  // namespace runner
