// Whole-line writers for standard output and standard error. Each Write goes out
// at once (written and flushed) and in one piece, so a pipe or a file receives
// the same bytes, in the same order, as a terminal.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "runner/base/sync.h"

namespace runner {

class Output {
 public:
  explicit Output(std::FILE* stream) : stream_(stream) {}
  // Collects what is written in `*text` instead: a report the run reads
  // itself rather than shows.
  explicit Output(std::string* text) : stream_(nullptr), text_(text) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void Write(std::string_view text);
  // The system's error number of the first failed write or flush, 0 before
  // one; the loss must not go unseen.
  int error() const;
  // The stream was not open when the process started: every write is lost, so
  // each one counts as failed without being attempted.
  void MarkClosedAtStart();

 private:
  std::FILE* stream_;
  std::string* text_ = nullptr;
  mutable Mutex mutex_;
  bool closed_ = false;
  int error_ = 0;
};

Output& StandardOutput();
Output& StandardError();

// Called before every write: once a report ends the process, a writer whose
// lines would follow it stands still there (the run sets it).
void SetOutputGate(void (*gate)());

// Once, before anything is written or opened: the standard streams are made
// safe to report through (see runner/platform/process/standard_streams.h).
void PrepareStandardOutputs();

// When standard output lost part of the report, says so on standard error and
// gives status 2, whatever `status` was: a report nobody could read must not
// pass for success. Otherwise returns `status`.
int StatusAfterReportLoss(int status);

}  // namespace runner
