// The execution trace: a Trace Event JSON file ({"traceEvents": [...]}) with the
// process and thread names and one complete event per test run, benchmark,
// measurement, benchmark call and collection, timed in microseconds from the
// start of the trace. Events are written as they end, so slices on one thread
// nest exactly as the scopes that made them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace runner::profiles {

// Starts tracing into `stream`, which stays the caller's; the calling thread is
// named "main". Returns false when a trace is running already.
bool StartTrace(std::FILE* stream);

// Ends the event list and stops tracing; later slices write nothing. Returns
// the error number of the first write that failed, or 0.
int StopTrace();

// One complete event from construction to destruction, on the calling thread.
// `name` and `category` must outlive the slice; `n`, when given, is read at the
// end and recorded as the argument N. Costs a load and a branch when no trace
// is running.
class TraceSlice {
 public:
  TraceSlice(std::string_view name, std::string_view category, const int64_t* n = nullptr);
  ~TraceSlice();
  TraceSlice(const TraceSlice&) = delete;
  TraceSlice& operator=(const TraceSlice&) = delete;

 private:
  std::string_view name_;
  std::string_view category_;
  const int64_t* n_;
  int64_t start_ns_ = -1;  // -1: no trace was running at the start
};

}  // namespace runner::profiles
