/*
 * Sends each piece of text through the gate, then under the writer's own lock to a string or a
 * standard stream. The first failure is remembered in the writer, and StatusAfterReportLoss later
 * turns one on standard output into an error status. PrepareStandardOutputs has to run before the
 * first write, so that streams closed at start are known.
 */
#include "runner/report/output.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "runner/exit_status.h"
#include "runner/platform/process/standard_streams.h"
#include "runner/report/complaints.h"

namespace runner {
namespace {

std::atomic<void (*)()> output_gate{nullptr};

}  // namespace

void SetOutputGate(void (*gate)()) { output_gate.store(gate); }

void Output::Write(std::string_view text) {
  // Called before the lock is taken: a writer held up in the gate must not keep the mutex from
  // others.
  if (void (*gate)() = output_gate.load()) gate();
  std::lock_guard lock(mutex_);
  if (text_ != nullptr) {
    *text_ += text;
    return;
  }
  if (closed_) {
    // Only the first error is kept, as later ones may merely follow from it.
    if (error_ == 0) error_ = EBADF;
    return;
  }
  // Cleared so that an older errno is not taken for this failure; EIO stands in when the write
  // sets none.
  errno = 0;
  if (!platform::WriteStandardStream(stream_, text)) {
    if (error_ == 0) error_ = platform::StreamWriteError(errno != 0 ? errno : EIO);
  }
}

int Output::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

void Output::MarkClosedAtStart() {
  std::lock_guard lock(mutex_);
  closed_ = true;
}

Output& StandardOutput() {
  static Output out(stdout);
  return out;
}

Output& StandardError() {
  static Output err(stderr);
  return err;
}

void PrepareStandardOutputs() {
  const platform::StandardStreamsAtStart at_start = platform::PrepareStandardStreams();
  if (at_start.output_closed) StandardOutput().MarkClosedAtStart();
  if (at_start.error_closed) StandardError().MarkClosedAtStart();
}

int StatusAfterReportLoss(int status) {
  const int error = StandardOutput().error();
  if (error == 0) return status;
  // Goes to the other writer, since standard output has already failed.
  Complain(StandardError(), Complaint::kStandardOutputLost, std::strerror(error));
  return kExitError;
}

// Declared with the complaints, which name the output they go to but need not
// know it.
void WriteComplaintLine(Output& err, const std::string& text) { err.Write(text + "\n"); }

}  // namespace runner
