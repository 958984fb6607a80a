#include "runner/run/bench_phase.h"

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
  bool header_printed = false;
  const auto print_header_once = [&] {
    if (!header_printed) out.Write(settings.header);
    header_printed = true;
  };
  std::size_t longest = 0;
  for (const BenchmarkEntry* e : selected) longest = std::max(longest, e->name.size());
  int64_t max_procs = 1;
  for (int64_t p : settings.processor_counts) max_procs = std::max(max_procs, p);
  const int width = NameColumnWidth(longest, max_procs);

  for (const BenchmarkEntry* entry : selected) {
    profiles::TraceSlice benchmark_slice(entry->name, "benchmark");
    auto handle = std::make_unique<BenchmarkHandle>();
    auto failure = std::make_unique<MeasurementFailure>(std::string(entry->name), *handle);
    // Should it abort, the failure line and messages of the measurement under
    // way still go out, as they would for a failure it reported.
    crash::RunningRoutine running(entry->name, *failure);
    // The handle and failure lines of the next measurement take the place of
    // the last ones, which go only once the record no longer names them.
    const auto next_measurement = [&](std::string_view name, bool new_handle) {
      auto next_handle = new_handle ? std::make_unique<BenchmarkHandle>() : std::move(handle);
      auto next_failure = std::make_unique<MeasurementFailure>(std::string(name), *next_handle);
      running.Replace(name, *next_failure);
      failure = std::move(next_failure);
      handle = std::move(next_handle);
    };
    if (settings.verbose) {
      print_header_once();
      out.Write(std::string(entry->name) + "\n");
    }
    // The first call (N = 1) comes before the header in normal mode and doubles
    // as the first call of the benchmark's first measurement.
    // The first call belongs to the first measurement, so it runs under that
    // measurement's processor count.
    if (settings.set_processor_count && !settings.processor_counts.empty()) {
      settings.set_processor_count(settings.processor_counts.front());
    }
    CallOnce(entry->routine, *handle, 1);
    if (!settings.verbose) print_header_once();
    if (handle->failed()) {
      out.Write(FailureLines(entry->name, *handle));
      result.failed = true;
      continue;
    }

    bool first = true;
    for (int64_t procs : settings.processor_counts) {
      for (uint64_t rep = 0; rep < settings.count; ++rep) {
        if (settings.set_processor_count) settings.set_processor_count(procs);
        std::string name = BenchmarkName(entry->name, procs);
        next_measurement(name, !first);
        std::string column = NameColumn(name, width);
        if (!settings.verbose) out.Write(column);
        MeasurementResult r;
        profiles::TraceSlice measurement_slice(name, "measurement", &r.figures.n);
        if (first) {
          r = ContinueMeasurement(entry->routine, *handle, settings.target);
          first = false;
        } else {
          r = Measure(entry->routine, *handle, settings.target);
        }
        if (r.failed) {
          out.Write((settings.verbose ? column : std::string()) + FailureLines(name, *handle));
          result.failed = true;
          continue;
        }
        std::string figures = ResultFigures(r.figures, settings.memory_columns);
        out.Write(settings.verbose ? column + figures : figures);
      }
    }
  }
  return result;
}

}  // namespace runner
