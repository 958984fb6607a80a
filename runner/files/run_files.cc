#include "runner/files/run_files.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include "runner/files/contention_profile.h"
#include "runner/files/cpu_profile.h"
#include "runner/files/heap_profile.h"
#include "runner/files/trace.h"
#include "runner/platform/process/open_file.h"
#include "runner/platform/process/paths.h"
#include "runner/report/complaints.h"

namespace runner {
namespace {

// Created afresh: an existing file is truncated. No process that a test starts
// inherits it. Returns the complaint if it cannot be.
std::optional<std::string> Create(const std::string& as_typed, const std::string& path,
                                  RunFile& out) {
  errno = 0;
  std::FILE* stream = platform::CreateOutputFile(path);
  if (stream == nullptr) {
    return ComplaintText(Complaint::kCannotOpen, path, std::strerror(errno != 0 ? errno : EIO));
  }
  out = RunFile{path, as_typed, stream, 0};
  return std::nullopt;
}

void Write(RunFile& file, std::string_view bytes) {
  if (file.stream == nullptr || bytes.empty()) return;
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file.stream) != bytes.size() && file.error == 0) {
    file.error = errno != 0 ? errno : EIO;
  }
}

// Closes the file and tells why the bytes did not all reach it, if they did not.
std::optional<std::string> Close(RunFile& file) {
  if (file.stream == nullptr) return std::nullopt;
  errno = 0;
  int reason = file.error;
  if (reason == 0 && std::fflush(file.stream) != 0) reason = errno != 0 ? errno : EIO;
  if (reason == 0 && std::ferror(file.stream) != 0) reason = EIO;
  errno = 0;
  if (std::fclose(file.stream) != 0 && reason == 0) reason = errno != 0 ? errno : EIO;
  file.stream = nullptr;
  if (reason == 0) return std::nullopt;
  return ComplaintText(Complaint::kCannotWrite, file.as_typed, std::strerror(reason));
}

}  // namespace

// The names the profile_text hook knows the end-of-run profiles by.
constexpr std::string_view kAllocationProfile = "allocs";
constexpr std::string_view kBlockingProfile = "block";
constexpr std::string_view kLockContentionProfile = "mutex";

std::string StandardProfileText(std::string_view name) {
  if (name == kAllocationProfile) return profiles::AllocationProfileText();
  if (name == kBlockingProfile) return profiles::BlockingProfile().Text();
  if (name == kLockContentionProfile) return profiles::LockContentionProfile().Text();
  return {};
}

RunFiles::RunFiles(const Options& options, FileHooks hooks) : options_(options), hooks_(hooks) {}

bool RunFiles::CpuProfileOffered() const {
  return hooks_.start_cpu_profile != nullptr && hooks_.stop_cpu_profile != nullptr;
}

bool RunFiles::TestLogOffered() const {
  return hooks_.start_test_log != nullptr && hooks_.stop_test_log != nullptr;
}

RunFiles::~RunFiles() {
  // A run that ends early still stops its sampling timer and trace.
  if (cpu_profile_.stream != nullptr) hooks_.stop_cpu_profile();
  if (trace_.stream != nullptr) profiles::StopTrace();
  for (RunFile* file : {&test_log_, &cpu_profile_, &trace_}) {
    if (file->stream != nullptr) std::fclose(file->stream);
  }
}

std::optional<std::string> RunFiles::Start(Output& err) {
  // Sampling of allocations and waits starts with the run; their files are
  // made at its end.
  if (hooks_.profile_text != nullptr) {
    if (!options_.memprofile.empty()) profiles::StartAllocationSampling(options_.memprofilerate);
    if (!options_.blockprofile.empty() && options_.blockprofilerate >= 0) {
      profiles::BlockingProfile().SetRate(options_.blockprofilerate);
    }
    if (!options_.mutexprofile.empty() && options_.mutexprofilefraction >= 0) {
      profiles::LockContentionProfile().SetRate(options_.mutexprofilefraction);
    }
  }
  if (!StartProfiling(err)) return std::nullopt;
  if (!options_.coverprofile.empty()) return ComplaintText(Complaint::kCoverProfileUnavailable);
  if (!options_.testlogfile.empty() && TestLogOffered()) {
    // The test log's path is used as given, never placed in the output directory.
    if (auto failure = Create(options_.testlogfile, options_.testlogfile, test_log_)) {
      return failure;
    }
    hooks_.start_test_log(test_log_.stream);
  }
  return std::nullopt;
}

// A profile that cannot be set up costs the user that file, not the run: it is
// complained about, and the rest of the set-up is skipped (false).
bool RunFiles::StartProfiling(Output& err) {
  const auto in_output_dir = [&](const std::string& path) {
    return platform::OutputPath(options_.outputdir, path);
  };
  if (!options_.cpuprofile.empty() && CpuProfileOffered()) {
    if (auto failure =
            Create(options_.cpuprofile, in_output_dir(options_.cpuprofile), cpu_profile_)) {
      err.Write(*failure + "\n");
      return false;
    }
    if (auto reason = hooks_.start_cpu_profile()) {
      Complain(err, Complaint::kCpuProfileNotStarted, *reason);
      std::fclose(cpu_profile_.stream);
      cpu_profile_.stream = nullptr;
      return false;
    }
  }
  if (!options_.trace.empty()) {
    if (auto failure = Create(options_.trace, in_output_dir(options_.trace), trace_)) {
      err.Write(*failure + "\n");
      return false;
    }
    if (!profiles::StartTrace(trace_.stream)) {
      Complain(err, Complaint::kTraceAlreadyRunning);
      std::fclose(trace_.stream);
      trace_.stream = nullptr;
      return false;
    }
  }
  return true;
}

bool RunFiles::Finish(Output& err) {
  std::lock_guard lock(mutex_);
  if (finished_) return true;
  finished_ = true;
  return FinishLocked(err);
}

bool RunFiles::FinishLocked(Output& err) {
  const auto fail = [&](const std::string& complaint) {
    err.Write(complaint + "\n");
    return false;
  };
  if (test_log_.stream != nullptr) {
    if (int error = hooks_.stop_test_log(); error != 0 && test_log_.error == 0) {
      test_log_.error = error;
    }
    if (auto failure = Close(test_log_)) return fail(*failure);
  }
  if (cpu_profile_.stream != nullptr) {
    Write(cpu_profile_, hooks_.stop_cpu_profile());
    if (auto failure = Close(cpu_profile_)) return fail(*failure);
  }
  if (trace_.stream != nullptr) {
    if (int error = profiles::StopTrace(); error != 0 && trace_.error == 0) trace_.error = error;
    if (auto failure = Close(trace_)) return fail(*failure);
  }

  if (hooks_.profile_text == nullptr) return true;
  struct EndProfile {
    const std::string& option;
    bool wanted;
    std::string_view name;
  };
  const EndProfile end_profiles[] = {
      {options_.memprofile, !options_.memprofile.empty(), kAllocationProfile},
      {options_.blockprofile, !options_.blockprofile.empty() && options_.blockprofilerate >= 0,
       kBlockingProfile},
      {options_.mutexprofile, !options_.mutexprofile.empty() && options_.mutexprofilefraction >= 0,
       kLockContentionProfile},
  };
  for (const EndProfile& profile : end_profiles) {
    if (!profile.wanted) continue;
    RunFile file;
    if (auto failure = Create(profile.option,
                              platform::OutputPath(options_.outputdir, profile.option), file)) {
      return fail(*failure);
    }
    // What earlier work left behind is reclaimed before the allocations are read.
    if (profile.name == kAllocationProfile) profiles::FullCollection();
    Write(file, hooks_.profile_text(profile.name));
    if (auto failure = Close(file)) return fail(*failure);
  }
  return true;
}

}  // namespace runner
