/*
 * Creates the output files a run asks for and, at its end, closes them and reports bytes that
 * could not be written. Start opens the CPU profile, the trace and the test log; Finish closes
 * them and then creates the remaining profiles as empty files. From Create and Close, an empty
 * optional means success. A null stream marks a file that is not open, and closing passes over it.
 */
#include "runner/run_files.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include "runner/platform/paths.h"

namespace runner {
namespace {

// Created afresh: an existing file is truncated.
std::optional<std::string> Create(const std::string& as_typed, const std::string& path,
                                  RunFile& out) {
  errno = 0;
  std::FILE* stream = std::fopen(path.c_str(), "wb");
  if (stream == nullptr) return OpenFailure(path, errno);
  // Assigned only after the open has succeeded, so a failure leaves the caller's RunFile as it
  // was.
  out = RunFile{path, as_typed, stream};
  return std::nullopt;
}

// Closes the file and tells why the bytes did not all reach it, if they did not.
std::optional<std::string> Close(RunFile& file) {
  if (file.stream == nullptr) return std::nullopt;
  errno = 0;
  const bool failed = std::ferror(file.stream) != 0;
  const int error_number = errno;
  // fclose flushes what is still buffered, so a full disk may show up only here. The stream is
  // unusable afterwards even if this fails, hence the reset to null.
  const bool close_failed = std::fclose(file.stream) != 0;
  file.stream = nullptr;
  if (!failed && !close_failed) return std::nullopt;
  // The close's own error takes precedence; a reason of 0 is reported as EIO.
  const int reason = close_failed ? errno : error_number;
  return fmt::format("testing: can't write {}: {}", file.as_typed,
                     std::strerror(reason != 0 ? reason : EIO));
}

}  // namespace

std::string OpenFailure(const std::string& path, int error_number) {
  return fmt::format("open {}: {}", path, std::strerror(error_number != 0 ? error_number : EIO));
}

RunFiles::RunFiles(const Options& options) : options_(options) {}

RunFiles::~RunFiles() {
  for (RunFile* file : {&test_log_, &cpu_profile_, &trace_}) {
    // Close nulls the stream, so a file that Finish has closed is not closed twice.
    if (file->stream != nullptr) std::fclose(file->stream);
  }
}

std::optional<std::string> RunFiles::Start(Output& err) {
  const auto in_output_dir = [&](const std::string& path) {
    return platform::OutputPath(options_.outputdir, path);
  };
  // A profile file that cannot be created costs the user that file, not the run.
  if (!options_.cpuprofile.empty()) {
    if (auto failure = Create(options_.cpuprofile, in_output_dir(options_.cpuprofile),
                              cpu_profile_)) {
      err.Write("testing: " + *failure + "\n");
      return std::nullopt;
    }
  }
  if (!options_.trace.empty()) {
    if (auto failure = Create(options_.trace, in_output_dir(options_.trace), trace_)) {
      err.Write("testing: " + *failure + "\n");
      return std::nullopt;
    }
  }
  // Decided after the profile files are created but before the test log is.
  if (!options_.coverprofile.empty()) return std::string(kCoverProfileComplaint);
  if (!options_.testlogfile.empty()) {
    // The test log's path is used as given, never placed in the output directory.
    if (auto failure = Create(options_.testlogfile, options_.testlogfile, test_log_)) {
      return "testing: " + *failure;
    }
  }
  return std::nullopt;
}

bool RunFiles::Finish(Output& err) {
  std::lock_guard lock(mutex_);
  if (finished_) return true;
  // Set under the lock, so one caller does the closing; later callers wait for it and get true,
  // whatever it returned.
  finished_ = true;
  return FinishLocked(err);
}

bool RunFiles::FinishLocked(Output& err) {
  const auto fail = [&](const std::string& complaint) {
    err.Write(complaint + "\n");
    return false;
  };
  if (auto failure = Close(test_log_)) return fail(*failure);
  if (auto failure = Close(cpu_profile_)) return fail(*failure);
  if (auto failure = Close(trace_)) return fail(*failure);

  struct EndProfile {
    const std::string& option;
    bool wanted;
  };
  // A rate or fraction of 0 still gives a file, a negative one gives none.
  const EndProfile end_profiles[] = {
      {options_.memprofile, !options_.memprofile.empty()},
      {options_.blockprofile, !options_.blockprofile.empty() && options_.blockprofilerate >= 0},
      {options_.mutexprofile,
       !options_.mutexprofile.empty() && options_.mutexprofilefraction >= 0},
  };
  for (const EndProfile& profile : end_profiles) {
    if (!profile.wanted) continue;
    RunFile file;
    if (auto failure = Create(profile.option,
                              platform::OutputPath(options_.outputdir, profile.option), file)) {
      return fail("testing: " + *failure);
    }
    if (auto failure = Close(file)) return fail(*failure);
  }
  return true;
}

}  // namespace runner
