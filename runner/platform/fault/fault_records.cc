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
std::atomic<void (*)()> begun_hook{nullptr};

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

void SetFaultBegunHook(void (*hook)()) { begun_hook.store(hook); }

FaultRecord& TakeFaultRecord() {
  const int i = records_taken.fetch_add(1);
  // FaultsBegun rose: the end may be waiting for the other threads' answers.
  WakeAnswerWait();
  if (i >= kRecords) ParkForever();
  FaultRecord& r = records[i];
  r.thread_id = CurrentThreadId();
  CurrentThreadName(r.thread_name);
  r.phase.store(RecordPhase::kCapturing);
  if (void (*hook)() = begun_hook.load()) hook();
  return r;
}

void DeliverFault(FaultRecord& record) {
  // Another thread took it over while the capture was stuck: it reports it.
  RecordPhase phase = record.phase.load();
  do {
    if (phase == RecordPhase::kDelivered) ParkForever();
  } while (!record.phase.compare_exchange_weak(phase, RecordPhase::kDelivered));
  if (FaultSink sink = the_sink.load(); sink != nullptr) sink(record);
  EndProcessNow(kExitCrash);
}

FaultRecord* TakeStalledFault() {
  const int taken = FaultsBegun();
  for (int i = 0; i < taken; ++i) {
    FaultRecord& r = records[i];
    RecordPhase phase = r.phase.load();
    while (phase == RecordPhase::kCapturing || phase == RecordPhase::kDescribing) {
      if (!r.phase.compare_exchange_weak(phase, RecordPhase::kDelivered)) continue;
      if (phase == RecordPhase::kDescribing) {
        // Only the type was written; the record has room for the note.
        const std::size_t n = std::strlen(r.exception_text);
        std::strncpy(r.exception_text + n, kUnreadableDescription, sizeof r.exception_text - n - 1);
      }
      return &r;
    }
  }
  return nullptr;
}

void CaptureUncaughtException() {
  if (FaultRecord* first = describing) {
    describing = nullptr;
    const std::string text = std::string(first->exception_text) + kUnreadableDescription;
    SetExceptionText(*first, text);
    DeliverFault(*first);
  }
  FaultRecord& r = TakeFaultRecord();
  r.kind = FaultKind::kUncaughtException;
  r.native_code = SIGABRT;
  r.drop_exception_frames = true;
  SetExceptionText(r, DescribeCurrentExceptionType());
  r.depth = CaptureStack(r.pcs, kMaxStackFrames);
  r.truncated = r.depth == kMaxStackFrames;
  // From here the record holds the type and the stack: should what() never
  // return (a lock this thread holds), another thread reports it without it.
  RecordPhase capturing = RecordPhase::kCapturing;
  if (!r.phase.compare_exchange_strong(capturing, RecordPhase::kDescribing)) ParkForever();
  describing = &r;
  const std::string text = DescribeCurrentException();
  describing = nullptr;
  // Taken over meanwhile: the text is the other thread's to set.
  RecordPhase described = RecordPhase::kDescribing;
  if (!r.phase.compare_exchange_strong(described, RecordPhase::kCapturing)) ParkForever();
  SetExceptionText(r, text);
  DeliverFault(r);
}

}  // namespace runner::platform
