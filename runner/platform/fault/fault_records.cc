#include "runner/platform/fault/fault_records.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <string>
#include <string_view>

#include "runner/base/cold_storage.h"
#include "runner/exit_status.h"
#include "runner/platform/fault/other_threads.h"
#include "runner/platform/fault/symbol_names.h"
#include "runner/platform/process/raw_io.h"

namespace runner::platform {
namespace {

// Faults that can be in flight at once: one reports, the others wait for it,
// and the reporter may fault as well.
constexpr int kRecords = 8;

RUNNER_COLD_STORAGE constinit FaultRecord records[kRecords];
std::atomic<int> records_taken{0};
std::atomic<FaultSink> the_sink{nullptr};

// The record of the uncaught exception whose what() this thread is calling.
// what() may throw, and from a function that must not, that calls the
// terminate handler again on this thread: it must finish the first record
// rather than start another (and another, until the records run out).
thread_local FaultRecord* describing = nullptr;

void SetExceptionText(FaultRecord& r, std::string_view text) {
  const std::size_t n = std::min(text.size(), sizeof r.exception_text - 1);
  std::memcpy(r.exception_text, text.data(), n);
  r.exception_text[n] = '\0';
}

}  // namespace

int FaultsBegun() { return std::min(records_taken.load(), kRecords); }

void SetFaultSink(FaultSink sink) { the_sink.store(sink); }

FaultRecord& TakeFaultRecord() {
  const int i = records_taken.fetch_add(1);
  // FaultsBegun rose: the end may be waiting for the other threads' answers.
  WakeAnswerWait();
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
  if (FaultRecord* first = describing) {
    describing = nullptr;
    const std::string text = std::string(first->exception_text) + kUnreadableDescription;
    SetExceptionText(*first, text);
    DeliverFault(*first);
  }
  FaultRecord& r = TakeFaultRecord();
  r.depth = CaptureStack(r.pcs, kMaxStackFrames);
  r.truncated = r.depth == kMaxStackFrames;
  r.kind = FaultKind::kUncaughtException;
  r.native_code = SIGABRT;
  r.drop_exception_frames = true;
  SetExceptionText(r, DescribeCurrentExceptionType());
  describing = &r;
  const std::string text = DescribeCurrentException();
  describing = nullptr;
  SetExceptionText(r, text);
  DeliverFault(r);
}

}  // namespace runner::platform
