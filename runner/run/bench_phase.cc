#include "runner/run/bench_phase.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "runner/crash/run_end.h"
#include "runner/crash/running_routine.h"
#include "runner/files/trace.h"
#include "runner/report/report.h"
#include "runner/run/bench_state.h"

namespace runner {
namespace {

// How long a crash report waits for a benchmark's messages while another
// thread of the benchmark holds them.
constexpr int kMessagesPatienceMs = 1000;

std::string FailureLine(std::string_view name) { return "--- FAIL: " + std::string(name) + "\n"; }

// Lines for a failed measurement; the name column may already stand on the line.
std::string FailureLines(std::string_view name, BenchmarkHandle& b) {
  return FailureLine(name) + internal::StateOf(b).messages.Take();
}

// What standard output shows for a measurement whose routine aborts: the
// failure line under the name it is shown by, and the messages so far.
class MeasurementFailure final : public crash::FailureSource {
 public:
  MeasurementFailure(std::string name, const BenchmarkHandle& handle)
      : name_(std::move(name)), handle_(handle) {}

  std::string FailureLines() const override {
    return FailureLine(name_) +
           internal::StateOf(handle_).messages.Copy(kMessagesPatienceMs).value_or("");
  }

 private:
  const std::string name_;
  const BenchmarkHandle& handle_;
};

class BenchPhase final : public internal::ChildMeasurer {
 public:
  BenchPhase(const BenchPhaseSettings& settings, Output& out, int width, int64_t max_procs)
      : settings_(settings), out_(out), width_(width), max_procs_(max_procs) {}

  void MeasureEntry(const BenchmarkEntry& entry);
  bool MeasureChild(internal::BenchmarkState& parent, std::string_view name,
                    internal::BenchRoutine routine) override;
  bool failed() const { return failed_; }

 private:
  void PrintHeaderOnce() {
    if (!header_printed_) out_.Write(settings_.header);
    header_printed_ = true;
  }
  std::unique_ptr<BenchmarkHandle> NewHandle(std::string_view name, int64_t procs,
                                             bool report_allocations) {
    auto handle = std::make_unique<BenchmarkHandle>();
    internal::BenchmarkState& s = internal::StateOf(*handle);
    s.children = this;
    s.name = std::string(name);
    s.processors = procs;
    s.report_allocations = report_allocations;
    return handle;
  }
  // The measurement's calls (the first too, unless `first_call_made`), then
  // the rest of the result line (or the failure lines) under `shown`; the
  // name column is out already in normal mode.
  bool FinishMeasurement(internal::BenchRoutine routine, BenchmarkHandle& b,
                         const std::string& shown, const std::string& column, bool first_call_made);

  const BenchPhaseSettings& settings_;
  Output& out_;
  int width_;
  const int64_t max_procs_;
  bool header_printed_ = false;
  bool failed_ = false;
};

bool BenchPhase::FinishMeasurement(internal::BenchRoutine routine, BenchmarkHandle& b,
                                   const std::string& shown, const std::string& column,
                                   bool first_call_made) {
  MeasurementResult r;
  profiles::TraceSlice measurement_slice(shown, "measurement", &r.figures.n);
  r = first_call_made ? ContinueMeasurement(routine, b, settings_.target)
                      : Measure(routine, b, settings_.target);
  if (r.failed) {
    out_.Write((settings_.verbose ? column : std::string()) + FailureLines(shown, b));
    failed_ = true;
    return false;
  }
  const bool memory = settings_.memory_columns || internal::StateOf(b).report_allocations;
  std::string figures = ResultFigures(r.figures, memory);
  out_.Write(settings_.verbose ? column + figures : figures);
  return true;
}

void BenchPhase::MeasureEntry(const BenchmarkEntry& entry) {
  profiles::TraceSlice benchmark_slice(entry.name, "benchmark");
  const int64_t first_procs =
      settings_.processor_counts.empty() ? 1 : settings_.processor_counts.front();
  auto handle = NewHandle(entry.name, first_procs, false);
  auto failure = std::make_unique<MeasurementFailure>(std::string(entry.name), *handle);
  // Should it abort, the failure line and messages of the measurement under
  // way still go out, as they would for a failure it reported.
  crash::RunningRoutine running(entry.name, *failure);
  // The handle and failure lines of the next measurement take the place of
  // the last ones, which go only once the record no longer names them.
  const auto next_measurement = [&](std::string_view name, int64_t procs, bool new_handle) {
    auto next_handle = new_handle ? NewHandle(entry.name, procs, false) : std::move(handle);
    auto next_failure = std::make_unique<MeasurementFailure>(std::string(name), *next_handle);
    running.Replace(name, *next_failure);
    failure = std::move(next_failure);
    handle = std::move(next_handle);
  };
  if (settings_.verbose) {
    PrintHeaderOnce();
    out_.Write(std::string(entry.name) + "\n");
  }
  // The first call (N = 1) comes before the header in normal mode and doubles
  // as the first call of the benchmark's first measurement.
  // The first call belongs to the first measurement, so it runs under that
  // measurement's processor count.
  if (settings_.set_processor_count && !settings_.processor_counts.empty()) {
    settings_.set_processor_count(first_procs);
  }
  CallOnce(entry.routine, *handle, 1);
  if (!settings_.verbose) PrintHeaderOnce();
  if (handle->failed()) {
    out_.Write(FailureLines(entry.name, *handle));
    failed_ = true;
    return;
  }
  // A routine that ran children in its first call is a parent: it is called
  // once with N = 1 for each later measurement, which its children make up.
  const bool parent = internal::StateOf(*handle).ran_children;

  bool first = true;
  for (int64_t procs : settings_.processor_counts) {
    for (uint64_t rep = 0; rep < settings_.count; ++rep) {
      if (settings_.set_processor_count) settings_.set_processor_count(procs);
      std::string name = BenchmarkName(entry.name, procs);
      next_measurement(name, procs, !first);
      if (parent) {
        if (!first) CallOnce(entry.routine, *handle, 1);
        first = false;
        if (handle->failed()) {
          out_.Write(FailureLines(name, *handle));
          failed_ = true;
          return;
        }
        continue;
      }
      std::string column = NameColumn(name, width_);
      if (!settings_.verbose) out_.Write(column);
      FinishMeasurement(entry.routine, *handle, name, column, first);
      first = false;
    }
  }
}

bool BenchPhase::MeasureChild(internal::BenchmarkState& parent, std::string_view name,
                              internal::BenchRoutine routine) {
  const std::string full = UniqueChildName(parent.child_names, parent.name, name);
  if (!settings_.selection.selection.Selects(full)) return true;
  const std::string shown = BenchmarkName(full, parent.processors);
  // A child's name may be longer than any registered one: the column grows to
  // fit it, by the rule that fixed it, and stays that wide for the rest of the
  // phase, so that a family's lines align.
  width_ = std::max(width_, NameColumnWidth(full.size(), max_procs_));
  auto handle = NewHandle(full, parent.processors, parent.report_allocations);
  MeasurementFailure failure(shown, *handle);
  crash::RunningRoutine running(shown, failure);
  profiles::TraceSlice benchmark_slice(full, "benchmark");
  if (settings_.verbose) {
    PrintHeaderOnce();
    out_.Write(full + "\n");
  }
  bool passed = true;
  CallOnce(routine, *handle, 1);
  PrintHeaderOnce();
  if (handle->failed()) {
    out_.Write(FailureLines(shown, *handle));
    failed_ = true;
    passed = false;
  } else if (settings_.count == 0 || settings_.processor_counts.empty()) {
    // No measurement is asked for: as a registered benchmark is, the child
    // is called once and shows no result line.
  } else if (!internal::StateOf(*handle).ran_children) {
    const std::string column = NameColumn(shown, width_);
    if (!settings_.verbose) out_.Write(column);
    passed = FinishMeasurement(routine, *handle, shown, column, true);
  }
  if (!passed) parent.MarkFailed();
  return passed;
}

}  // namespace

BenchPhaseResult RunBenchmarks(std::span<const BenchmarkEntry> benchmarks,
                               const BenchPhaseSettings& settings, Output& out) {
  BenchPhaseResult result;
  if (settings.selection.complaint) {
    result.complaint = settings.selection.complaint;
    return result;
  }
  std::vector<const BenchmarkEntry*> selected;
  for (const BenchmarkEntry& entry : benchmarks) {
    if (settings.selection.selection.Selects(entry.name)) selected.push_back(&entry);
  }
  if (selected.empty()) return result;
  // Benchmarks run on the main thread, which then cannot stand in for the
  // reporter.
  crash::NeedReporterThread();
  std::size_t longest = 0;
  for (const BenchmarkEntry* e : selected) longest = std::max(longest, e->name.size());
  int64_t max_procs = 1;
  for (int64_t p : settings.processor_counts) max_procs = std::max(max_procs, p);
  BenchPhase phase(settings, out, NameColumnWidth(longest, max_procs), max_procs);
  for (const BenchmarkEntry* entry : selected) phase.MeasureEntry(*entry);
  result.failed = phase.failed();
  return result;
}

}  // namespace runner
