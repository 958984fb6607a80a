#include "runner/bench_phase.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "runner/abort_handling.h"
#include "runner/profiles/trace.h"
#include "runner/report.h"

namespace runner {
namespace {

std::atomic<bool> header_printed{false};

void PrintHeaderOnce(const BenchPhaseSettings& settings, Output& out) {
  if (!header_printed.exchange(true)) out.Write(settings.header);
}

// Lines for a failed measurement; the name column may already stand on the line.
std::string FailureLines(std::string_view name, BenchmarkHandle& b) {
  return "--- FAIL: " + std::string(name) + "\n" + b.TakeCollectedOutput();
}

}  // namespace

bool RunBenchmarks(std::span<const BenchmarkEntry* const> selected,
                   const BenchPhaseSettings& settings, Output& out) {
  if (selected.empty()) return false;
  std::size_t longest = 0;
  for (const BenchmarkEntry* e : selected) longest = std::max(longest, e->name.size());
  int64_t max_procs = 1;
  for (int64_t p : settings.processor_counts) max_procs = std::max(max_procs, p);
  const int width = NameColumnWidth(longest, max_procs);

  bool any_failed = false;
  for (const BenchmarkEntry* entry : selected) {
    std::unique_ptr<BenchmarkHandle> handle;
    std::string shown_name(entry->name);
    profiles::TraceSlice benchmark_slice(entry->name, "benchmark");
    // Should it abort, the failure line and messages of the measurement under
    // way still go out, as they would for a failure it reported.
    RunningRoutine running(entry->name, [&] {
      return handle ? FailureLines(shown_name, *handle) : std::string();
    });
    if (settings.verbose) {
      PrintHeaderOnce(settings, out);
      out.Write(std::string(entry->name) + "\n");
    }
    // The first call (N = 1) comes before the header in normal mode and doubles
    // as the first call of the benchmark's first measurement.
    // The first call belongs to the first measurement, so it runs under that
    // measurement's processor count.
    if (settings.set_processor_count && !settings.processor_counts.empty()) {
      settings.set_processor_count(settings.processor_counts.front());
    }
    handle = std::make_unique<BenchmarkHandle>();
    Measurement::CallOnce(entry->routine, *handle, 1);
    if (!settings.verbose) PrintHeaderOnce(settings, out);
    if (handle->failed()) {
      out.Write(FailureLines(entry->name, *handle));
      any_failed = true;
      continue;
    }

    bool first = true;
    for (int64_t procs : settings.processor_counts) {
      for (uint64_t rep = 0; rep < settings.count; ++rep) {
        if (settings.set_processor_count) settings.set_processor_count(procs);
        std::string name = BenchmarkName(entry->name, procs);
        shown_name = name;
        std::string column = NameColumn(name, width);
        if (!settings.verbose) out.Write(column);
        MeasurementResult r;
        profiles::TraceSlice measurement_slice(name, "measurement", &r.n);
        if (first) {
          r = Measurement::Continue(entry->routine, *handle, settings.target);
          first = false;
        } else {
          handle = std::make_unique<BenchmarkHandle>();
          r = Measurement::Run(entry->routine, *handle, settings.target);
        }
        if (r.failed) {
          out.Write((settings.verbose ? column : std::string()) + FailureLines(name, *handle));
          any_failed = true;
          continue;
        }
        std::string figures = ResultFigures(
            {r.n, r.elapsed_ns, r.allocations, r.allocated_bytes}, settings.memory_columns);
        out.Write(settings.verbose ? column + figures : figures);
      }
    }
  }
  return any_failed;
}

}  // namespace runner
