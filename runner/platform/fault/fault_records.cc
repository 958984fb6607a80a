#include "runner/platform/fault/fault_records.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <string>

#include "runner/exit_status.h"
#include "runner/platform/fault/symbol_names.h"
#include "runner/platform/process/raw_io.h"

namespace runner::platform {
namespace {

// Faults that can be in flight at once: one reports, the others wait for it,
// and the reporter may fault as well.
constexpr int kRecords = 8;

constinit FaultRecord records[kRecords];
std::atomic<int> records_taken{0};
std::atomic<FaultSink> the_sink{nullptr};

}  // namespace

void SetFaultSink(FaultSink sink) { the_sink.store(sink); }

FaultRecord& TakeFaultRecord() {
  const int i = records_taken.fetch_add(1);
  if (i >= kRecords) ParkForever();
  FaultRecord& r = records[i];
  r.thread_id = CurrentThreadId();
  CurrentThreadName(r.thread_name);
  return r;
}

void DeliverFault(FaultRecord& record) {
  if (FaultSink sink = the_sink.load(); sink != nullptr) sink(record);
  EndProcessNow(kExitCrash);
}

void CaptureUncaughtException() {
  FaultRecord& r = TakeFaultRecord();
  r.depth = CaptureStack(r.pcs, kMaxStackFrames);
  r.truncated = r.depth == kMaxStackFrames;
  r.kind = FaultKind::kUncaughtException;
  r.native_code = SIGABRT;
  r.drop_exception_frames = true;
  const std::string text = DescribeCurrentException();
  const std::size_t n = std::min(text.size(), sizeof r.exception_text - 1);
  std::memcpy(r.exception_text, text.data(), n);
  r.exception_text[n] = '\0';
  DeliverFault(r);
}

}  // namespace runner::platform
