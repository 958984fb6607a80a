// The coverage-guided engine: libFuzzer, driven from the runner's own entry.
//
// The process the user started is the parent: it never runs an input itself,
// so whatever an input does (a wrong result, a fault, a sanitizer report, a
// hang) cannot take the report down with it. It starts the same executable
// with the same options plus -test.fuzzworker, twice over:
//   - a fuzzing worker, which runs libFuzzer on the target's corpus in the
//     cache directory until the time or count given runs out or an input
//     fails; libFuzzer writes the failing input into the work directory;
//   - a minimising worker, which makes that input smaller, trying candidates
//     in process and noting each on disk before it runs it, so that a
//     candidate that crashes the worker is known and counts as failing; the
//     parent then starts a new one from there. Its last act is to run the
//     smallest input once more and write down the check's messages.
// The parent tells a worker its job by the RUNNER_FUZZ_JOB variable
// ("fuzz:DIR" or "minimize:DIR"); a worker started without it fuzzes alone,
// libFuzzer's output and crash files where libFuzzer puts them, which is what
// a service that runs libFuzzer executables expects.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>
#include <system_error>

#include "runner/base/clock.h"
#include "runner/fuzz/engine.h"
#include "runner/fuzz/engine_inputs.h"
#include "runner/platform/process/exit_guard.h"
#include "runner/platform/process/raw_io.h"
#include "runner/platform/process/spawn.h"
#include "runner/report/output.h"
#include "runner/report/report.h"

extern "C" int LLVMFuzzerRunDriver(int* argc, char*** argv,
                                   int (*callback)(const uint8_t* data, size_t size));

namespace runner::internal {
namespace {

namespace fs = std::filesystem;

constexpr char kJobVariable[] = "RUNNER_FUZZ_JOB";
// Longest a single input may run before libFuzzer calls it a hang.
constexpr int kInputTimeoutSeconds = 10;
// How long past its own limit a worker may take to start up, read its corpus
// and finish, before the parent gives up on it.
constexpr int64_t kWorkerGraceMs = 120'000;
// Lines of a worker's log that a report quotes at most.
constexpr std::size_t kQuotedLogLines = 40;

// The target that libFuzzer's callback runs, in a fuzzing worker.
const FuzzTargetForEngine* fuzzed_target = nullptr;

int RunOneInput(const uint8_t* data, size_t size) {
  if (fuzzed_target == nullptr) return 0;
  std::string messages;
  if (fuzzed_target->check(std::span<const uint8_t>(data, size), messages)) return 0;
  // libFuzzer keeps an input that crashes: the failure becomes one, after
  // the messages are out, for the worker's log.
  platform::WriteStandardError("the fuzz target's check failed on this input:\n" + messages);
  std::abort();
}

bool ReadFile(const fs::path& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Written beside and renamed into place, so that a worker that dies halfway
// leaves the old contents or the new ones, never a mix.
bool WriteFile(const fs::path& path, std::string_view bytes) {
  fs::path part = path;
  part += ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) return false;
  }
  std::error_code ec;
  fs::rename(part, path, ec);
  return !ec;
}

std::string ReadText(const fs::path& path) {
  std::string text;
  ReadFile(path, text);
  return text;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// What a worker's log says about a failure: from the first line of a report
// (a sanitizer's, libFuzzer's, the runner's own panic) to its summary, or the
// log's last lines, indented as a failing test's messages are.
std::string QuoteLog(const fs::path& log) {
  std::vector<std::string> lines = SplitLines(ReadText(log));
  std::size_t first = lines.size() > kQuotedLogLines ? lines.size() - kQuotedLogLines : 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.find("ERROR:") != std::string::npos || line.rfind("panic: ", 0) == 0 ||
        line.find("the fuzz target's check failed") != std::string::npos ||
        line.find("runtime error:") != std::string::npos) {
      first = i;
      break;
    }
  }
  std::string quoted;
  for (std::size_t i = first; i < lines.size() && i < first + kQuotedLogLines; ++i) {
    quoted += "    " + lines[i] + "\n";
    // A sanitizer's report ends in its summary; its shadow-memory map after
    // that says nothing to the reader of a test report.
    if (lines[i].rfind("SUMMARY: ", 0) == 0) break;
  }
  return quoted;
}

// Each of the worker's limits in whole units of what libFuzzer reads.
std::vector<std::string> EngineArguments(const FuzzEngineSettings& settings,
                                         const std::string& work_dir) {
  std::vector<std::string> args{settings.executable};
  if (!work_dir.empty()) args.push_back("-artifact_prefix=" + work_dir + "/");
  if (settings.fuzz_time_count > 0) {
    args.push_back("-runs=" + std::to_string(settings.fuzz_time_count));
  } else if (settings.fuzz_time_ns > 0) {
    const int64_t seconds = (settings.fuzz_time_ns + 999'999'999) / 1'000'000'000;
    args.push_back("-max_total_time=" + std::to_string(seconds));
  }
  args.push_back("-timeout=" + std::to_string(kInputTimeoutSeconds));
  args.push_back("-print_final_stats=1");
  return args;
}

int RunFuzzingWorker(const FuzzTargetForEngine& target, const FuzzEngineSettings& settings,
                     const std::string& work_dir) {
  // The corpus lives between runs; the seeds join it under their own names,
  // and the stored inputs are read from their folder, which libFuzzer never
  // writes to (it adds what it finds to the first folder only).
  const fs::path corpus = fs::path(settings.cache_dir) / std::string(target.name);
  std::error_code ec;
  fs::create_directories(corpus, ec);
  if (ec) {
    platform::WriteStandardError("testing: fuzzing: cannot create " + corpus.string() + ": " +
                                 ec.message() + "\n");
    return 2;
  }
  for (const std::string& seed : target.seeds) {
    const fs::path file = corpus / StoredInputName(seed);
    if (!fs::exists(file, ec)) WriteFile(file, seed);
  }
  std::vector<std::string> args = EngineArguments(settings, work_dir);
  args.push_back(corpus.string());
  if (!settings.stored_inputs_dir.empty() && fs::is_directory(settings.stored_inputs_dir, ec)) {
    args.push_back(settings.stored_inputs_dir);
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(args.size());
  char** argv_pointer = argv.data();

  fuzzed_target = &target;
  // libFuzzer records a crashing input only from its own handlers, and it
  // installs them only where no handler is in place.
  platform::RestoreDefaultFaultSignals();
  // libFuzzer ends a search that found nothing with exit(0), which under
  // -test.paniconexit0 would pass for a test leaving early.
  platform::SetExitZeroGuard(false);
  return LLVMFuzzerRunDriver(&argc, &argv_pointer, RunOneInput);
}

struct MinimizeLimits {
  int64_t ns = 0;
  int64_t count = 0;
};

int RunMinimizingWorker(const FuzzTargetForEngine& target, const std::string& work_dir) {
  const fs::path work(work_dir);
  std::string best;
  if (!ReadFile(work / "best", best)) {
    platform::WriteStandardError("testing: fuzzing: no input to minimise in " + work_dir + "\n");
    return 2;
  }
  MinimizeLimits limits;
  std::istringstream(ReadText(work / "limits")) >> limits.ns >> limits.count;

  const int64_t start = MonotonicNanos();
  int64_t tried = 0;
  auto go_on = [&] {
    if (limits.count > 0) return tried < limits.count;
    return limits.ns > 0 && MonotonicNanos() - start < limits.ns;
  };
  auto fails = [&](const std::string& candidate) {
    // On disk before it runs: if it takes the worker down, the parent knows
    // which input did.
    WriteFile(work / "trying", candidate);
    ++tried;
    std::string messages;
    const bool failed = !target.check(
        std::span(reinterpret_cast<const uint8_t*>(candidate.data()), candidate.size()), messages);
    if (failed) WriteFile(work / "best", candidate);
    return failed;
  };
  best = MinimizeInput(std::move(best), fails, go_on);
  WriteFile(work / "done", "");
  std::string messages;
  const bool passed =
      target.check(std::span(reinterpret_cast<const uint8_t*>(best.data()), best.size()), messages);
  WriteFile(work / "messages", messages);
  WriteFile(work / "verdict", passed ? "pass" : "fail");
  return 0;
}

// A file libFuzzer wrote for an input that failed ("slow-unit-" files are
// only slow, not failing).
bool FindFailingInput(const fs::path& work, fs::path& found) {
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(work, ec)) {
    const std::string name = entry.path().filename().string();
    for (std::string_view kind : {"crash-", "leak-", "timeout-", "oom-"}) {
      if (name.rfind(kind, 0) == 0) {
        found = entry.path();
        return true;
      }
    }
  }
  return false;
}

std::string DescribeOutcome(const platform::ChildOutcome& outcome) {
  if (!outcome.started) return "could not be started: " + outcome.error;
  if (outcome.timed_out) return "did not end in time and was stopped";
  if (outcome.exited) return "exited with status " + std::to_string(outcome.status);
  return "was ended by signal " + std::to_string(outcome.status);
}

class Parent {
 public:
  Parent(const FuzzTargetForEngine& target, const FuzzEngineSettings& settings)
      : target_(target), settings_(settings), start_(MonotonicNanos()) {
    std::vector<std::string> own = platform::OwnArguments();
    if (own.empty()) own.push_back(settings.executable);
    worker_args_ = WorkerArguments(own);
  }

  int Run() {
    if (settings_.verbose) StandardOutput().Write(RunLine(target_.name));
    std::error_code ec;
    const fs::path cache(settings_.cache_dir);
    fs::create_directories(cache, ec);
    // A work directory of its own, so that two runs over one cache directory
    // do not take each other's findings.
    for (int attempt = 0; !ec && attempt < 100; ++attempt) {
      work_ = cache / ("." + std::string(target_.name) + ".work-" +
                       std::to_string(WallClockNanos()) + "-" + std::to_string(attempt));
      if (fs::create_directory(work_, ec)) break;
      work_.clear();
    }
    if (work_.empty())
      return Broken("cannot create a work directory in " + cache.string() + ": " +
                    (ec ? ec.message() : "every name was taken"));

    const fs::path fuzz_log = work_ / "fuzz.log";
    const int64_t timeout_ms = settings_.fuzz_time_count == 0 && settings_.fuzz_time_ns > 0
                                   ? settings_.fuzz_time_ns / 1'000'000 + kWorkerGraceMs
                                   : -1;
    const platform::ChildOutcome outcome = platform::RunChildProcess(
        platform::OwnExecutablePath(), worker_args_,
        {std::string(kJobVariable) + "=fuzz:" + work_.string()}, fuzz_log.string(), timeout_ms);
    fs::path found;
    if (!FindFailingInput(work_, found)) {
      if (outcome.started && outcome.exited && outcome.status == 0) return Passed(fuzz_log);
      return Broken("the fuzzing worker " + DescribeOutcome(outcome) + "; its output is in " +
                        fuzz_log.string(),
                    QuoteLog(fuzz_log));
    }
    std::string input;
    if (!ReadFile(found, input)) return Broken("cannot read " + found.string());
    // A leak, a hang or running out of memory is not something a check of one
    // input in process shows: such an input is kept as found, and libFuzzer's
    // report of it is what there is to say.
    if (found.filename().string().rfind("crash-", 0) != 0) {
      return Failed({input, QuoteLog(fuzz_log)});
    }
    return Failed(Minimize(input, fuzz_log));
  }

 private:
  struct Finding {
    std::string input;
    std::string messages;
  };

  Finding Minimize(std::string input, const fs::path& fuzz_log) {
    MinimizeLimits left{settings_.minimize_time_ns, settings_.minimize_time_count};
    const fs::path log = work_ / "minimize.log";
    // Each restart follows a candidate that took a worker down and is smaller
    // than the best before it, so the restarts are bounded by the input's size.
    for (std::size_t round = 0; round <= input.size() + 1; ++round) {
      std::error_code ec;
      for (const char* name : {"trying", "done", "messages", "verdict"})
        fs::remove(work_ / name, ec);
      WriteFile(work_ / "best", input);
      WriteFile(work_ / "limits", std::to_string(left.ns) + " " + std::to_string(left.count));
      const int64_t began = MonotonicNanos();
      const platform::ChildOutcome outcome =
          platform::RunChildProcess(platform::OwnExecutablePath(), worker_args_,
                                    {std::string(kJobVariable) + "=minimize:" + work_.string()},
                                    log.string(), left.ns / 1'000'000 + kWorkerGraceMs);
      std::string best;
      if (ReadFile(work_ / "best", best) && best.size() <= input.size()) input = best;
      if (fs::exists(work_ / "done", ec)) {
        const std::string verdict = ReadText(work_ / "verdict");
        if (verdict == "fail") return {input, ReadText(work_ / "messages")};
        // The smallest input passed its check when run alone: the log of the
        // run that failed says more.
        if (verdict == "pass" || outcome.timed_out) return {input, QuoteLog(fuzz_log)};
        return {input, QuoteLog(log)};  // it took the worker down
      }
      if (!outcome.started) break;
      if (outcome.timed_out) {
        // A candidate hung: the search stops at the best so far, which one
        // more worker runs for its messages alone.
        if (left.ns == 0 && left.count == 0) break;
        left = {};
        continue;
      }
      std::string trying;
      if (!ReadFile(work_ / "trying", trying) || trying.size() >= input.size()) break;
      input = std::move(trying);
      if (left.count > 0) {
        // The candidates the crashed worker tried are not known exactly; the
        // one that crashed counts at least.
        left.count = left.count > 1 ? left.count - 1 : 0;
        if (left.count == 0) left.ns = 0;
      } else {
        left.ns = std::max<int64_t>(0, left.ns - (MonotonicNanos() - began));
      }
    }
    return {input, QuoteLog(fuzz_log)};
  }

  int Passed(const fs::path& fuzz_log) {
    const int64_t elapsed = MonotonicNanos() - start_;
    Output& out = StandardOutput();
    out.Write(TestResultLine("PASS", target_.name, elapsed));
    if (settings_.verbose) {
      for (const std::string& line : SplitLines(ReadText(fuzz_log))) {
        constexpr std::string_view kExecuted = "stat::number_of_executed_units: ";
        if (line.rfind(kExecuted, 0) == 0) {
          out.Write("    " + line.substr(kExecuted.size()) + " inputs tried\n");
        }
      }
    }
    out.Write(kPassLine);
    RemoveWork();
    return 0;
  }

  int Failed(const Finding& finding) {
    const std::string file_name = StoredInputName(finding.input);
    const fs::path folder(settings_.stored_inputs_dir);
    const fs::path file = folder / file_name;
    std::error_code ec;
    fs::create_directories(folder, ec);
    const bool written = !ec && WriteFile(file, finding.input);

    Output& out = StandardOutput();
    out.Write(TestResultLine("FAIL", target_.name, MonotonicNanos() - start_));
    std::string messages = finding.messages;
    if (!messages.empty() && messages.back() != '\n') messages += '\n';
    out.Write(messages);
    if (written) {
      out.Write("    the input is stored in " + file.string() + "\n");
      out.Write("    run it alone: " + settings_.executable + " -test.run=^" +
                std::string(target_.name) + "$/^" + file_name + "$\n");
      RemoveWork();
    } else {
      // The input must not be lost: it stays in the work directory.
      out.Write("    the input could not be stored in " + file.string() + ": " +
                (ec ? ec.message() : "the write failed") + "; it is kept in " + work_.string() +
                "/best\n");
      WriteFile(work_ / "best", finding.input);
    }
    out.Write(kFailLine);
    return 1;
  }

  // The engine itself could not do its work: a failure, never a pass.
  int Broken(const std::string& why, const std::string& quoted = "") {
    Output& out = StandardOutput();
    out.Write(TestResultLine("FAIL", target_.name, MonotonicNanos() - start_));
    out.Write("    fuzzing could not go on: " + why + "\n");
    out.Write(quoted);
    out.Write(kFailLine);
    return 1;
  }

  void RemoveWork() {
    std::error_code ec;
    if (!work_.empty()) fs::remove_all(work_, ec);
  }

  const FuzzTargetForEngine& target_;
  const FuzzEngineSettings& settings_;
  const int64_t start_;
  std::vector<std::string> worker_args_;
  fs::path work_;
};

}  // namespace

bool FuzzEngineAvailable() { return true; }

int RunFuzzEngine(const FuzzTargetForEngine& target, const FuzzEngineSettings& settings) {
  const char* job = std::getenv(kJobVariable);
  const std::string_view job_text = job == nullptr ? "" : job;
  if (!settings.worker) {
    // A worker whose options turned -test.fuzzworker off again would start
    // workers of its own, without end.
    if (!job_text.empty()) {
      platform::WriteStandardError(
          "testing: fuzzing: started by a fuzzing parent without -test.fuzzworker\n");
      return 2;
    }
    return Parent(target, settings).Run();
  }
  if (job_text.rfind("minimize:", 0) == 0) {
    return RunMinimizingWorker(target, std::string(job_text.substr(9)));
  }
  const std::string work_dir =
      job_text.rfind("fuzz:", 0) == 0 ? std::string(job_text.substr(5)) : std::string();
  return RunFuzzingWorker(target, settings, work_dir);
}

}  // namespace runner::internal

// libFuzzer's own entry for one input, for tools that call it by this name; it
// runs the target that this process's worker fuzzes, and nothing before that.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return runner::internal::RunOneInput(data, size);
}
