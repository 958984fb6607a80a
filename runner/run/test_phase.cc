/*
 * Drives tests, fuzz targets and examples through the processor counts and repetitions. RunTests
 * filters the lists anew for a processor count, wraps tests and fuzz targets as one entry type for
 * RunPass, and hands the examples to RunExamples after it. RunPass starts a thread per entry and
 * waits until it pauses or is gone. Paused tests are released together once the loop is over, and
 * judged when their threads have ended.
 */
#include "runner/run/test_phase.h"

#include <memory>
#include <thread>
#include <utility>

#include "runner/base/sync.h"
#include "runner/crash/run_end.h"
#include "runner/report/report.h"
#include "runner/run/example_phase.h"
#include "runner/run/fuzz_phase.h"
#include "runner/run/test_state.h"

namespace runner {
namespace {

void CallTopLevel(void* entry, TestHandle* t) {
  // A null handle asks for the routine to be freed; the entry belongs to the caller's list, so
  // there is nothing to do.
  if (t != nullptr) static_cast<const TestEntry*>(entry)->routine(*t);
}

void CallFuzzTarget(void* entry, TestHandle* t) {
  if (t != nullptr) RunFuzzTargetAsTest(*static_cast<const FuzzTargetEntry*>(entry), *t);
}

struct Started {
  std::thread thread;
  std::unique_ptr<internal::TestState> state;
};

// After its thread is joined: the test's verdict, its result written even if
// its thread ended early.
bool Verdict(Started& test) {
  JoinThread(test.thread);
  test.state->FinishIfThreadEnded();
  return !test.state->failed();
}

}  // namespace

bool RunPass(std::span<const PassEntry> tests, TestContext& context) {
  bool passed = true;
  internal::ParallelGroup group(context);
  std::vector<Started> paused;
  // Watched threads that are to be gone before the main thread goes on: a
  // paused test's thread stays until the group is released.
  uint64_t gone_target = crash::TestThreadsGone();
  for (const PassEntry& test : tests) {
    // Breaks rather than returns: tests that already paused still have to be released and joined
    // below.
    if (context.StopStarting()) break;
    Started started{{}, std::make_unique<internal::TestState>(test.name, context, group)};
    internal::TestState* const state = started.state.get();
    if (context.verbose()) context.PrintOwnLine(test.name, RunLine(test.name));
    // Counts this thread among those that will end, taken back below if the test pauses. Starting
    // from 0 with A parallel and B serial: A makes it 1, then 0 again, B makes it 1, and the
    // release adds A for 2.
    ++gone_target;
    started.thread = std::thread([state, test] {
      // The main thread learns when this thread is gone, however it ends.
      crash::WatchTestThread();
      state->RunOnThisThread({test.call, test.entry});
    });
    crash::AwaitTestThreads([&] {
      return state->stage() == internal::TestStage::kPaused ||
             crash::TestThreadsGone() >= gone_target;
    });
    if (crash::TestThreadsGone() < gone_target) {
      --gone_target;
      paused.push_back(std::move(started));
      continue;
    }
    if (!Verdict(started)) passed = false;
  }
  group.Release();
  gone_target += paused.size();
  crash::AwaitTestThreads([&] { return crash::TestThreadsGone() >= gone_target; });
  for (Started& test : paused) {
    if (!Verdict(test)) passed = false;
  }
  return passed;
}

TestPhaseResult RunTests(std::span<const TestEntry> tests, const TestPhaseSettings& settings,
                         TestContext& context) {
  TestPhaseResult result;
  // With a count of 0 even a bad pattern goes unreported.
  if (settings.count == 0) return result;
  for (int64_t procs : settings.processor_counts) {
    if (settings.set_processor_count) settings.set_processor_count(procs);
    // A bad pattern matters only to a run that starts a pass.
    if (settings.selection.complaint) {
      result.complaint = settings.selection.complaint;
      return result;
    }
    std::vector<PassEntry> selected;
    for (const TestEntry& test : tests) {
      if (settings.selection.selection.Selects(test.name)) {
        selected.push_back({test.name, &CallTopLevel, const_cast<TestEntry*>(&test)});
      }
    }
    for (const FuzzTargetEntry& target : settings.fuzz_targets) {
      if (settings.selection.selection.Selects(target.name)) {
        selected.push_back({target.name, &CallFuzzTarget, const_cast<FuzzTargetEntry*>(&target)});
      }
    }
    std::vector<const ExampleEntry*> examples;
    for (const ExampleEntry& example : settings.examples) {
      if (ExampleRuns(example) && settings.selection.selection.Selects(example.name)) {
        examples.push_back(&example);
      }
    }
    for (uint64_t rep = 0; rep < settings.count; ++rep) {
      // When the first repetition had nothing to run, the later ones are skipped: a count of 3
      // then makes one empty pass.
      if (rep > 0 && !result.ran_any) break;
      // Returns rather than breaks, so that the remaining processor counts are dropped too.
      if (context.StopStarting()) return result;
      if (!selected.empty() || !examples.empty()) result.ran_any = true;
      if (!RunPass(selected, context)) result.failed = true;
      if (!RunExamples(examples, context)) result.failed = true;
    }
  }
  return result;
}

}  // namespace runner
