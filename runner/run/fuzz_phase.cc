#include "runner/run/fuzz_phase.h"

#include <fmt/format.h>

#include <memory>
#include <utility>
#include <vector>

#include "runner/cli/quote.h"
#include "runner/exit_status.h"
#include "runner/fuzz/fuzz_handle.h"
#include "runner/fuzz/stored_inputs.h"
#include "runner/report/complaints.h"
#include "runner/report/report.h"
#include "runner/run/test_context.h"
#include "runner/run/test_state.h"

namespace runner {
namespace {

using internal::FuzzHandleAccess;
using internal::FuzzProblem;

std::span<const std::uint8_t> BytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The target's routine run on a fresh handle. The handle is shared: a child
// that goes on in parallel outlives the routine that started it.
std::shared_ptr<FuzzHandle> Prepare(const FuzzTargetEntry& target) {
  std::shared_ptr<FuzzHandle> f = FuzzHandleAccess::New();
  target.routine(*f);
  return f;
}

// Runs one input's check as a test whose report nobody sees: its result
// block is collected instead, and the messages taken from it. Each input is a
// new top-level test on the calling thread, so an input costs no thread.
class SilentCheck {
 public:
  SilentCheck(std::string name, std::shared_ptr<FuzzHandle> handle)
      : name_(std::move(name)), handle_(std::move(handle)) {
    // Released from the start: a check that asks to run in parallel goes on
    // at once, as nothing else runs beside it.
    group_.Release();
  }

  bool operator()(std::span<const std::uint8_t> input, std::string& messages) {
    report_.clear();
    Call call{this, input};
    {
      internal::TestState state(name_, context_, group_);
      state.RunOnThisThread({&Call::Run, &call});
      if (!state.failed()) return true;
    }
    // The block is the result line, then the messages.
    const std::size_t line_end = report_.find('\n');
    messages = line_end == std::string::npos ? std::string() : report_.substr(line_end + 1);
    return false;
  }

 private:
  struct Call {
    SilentCheck* self;
    std::span<const std::uint8_t> input;
    static void Run(void* call, TestHandle* t) {
      if (t == nullptr) return;
      auto* c = static_cast<Call*>(call);
      FuzzHandleAccess::RunCheck(*c->self->handle_, *t, c->input);
    }
  };

  const std::string name_;
  const std::shared_ptr<FuzzHandle> handle_;
  std::string report_;
  Output output_{&report_};
  TestContext context_{output_, {.parallel = 1}};
  internal::ParallelGroup group_{context_};
};

// The target's failing result block, for problems met outside a test.
std::string ProblemsBlock(std::string_view target, const std::vector<FuzzProblem>& problems) {
  std::string block = TestResultLine("FAIL", target, 0);
  for (const FuzzProblem& p : problems) {
    block += DecorateMessage(p.where.file_name(), p.where.line(), p.text);
  }
  return block;
}

internal::FuzzEngineSettings EngineSettings(const Options& options, std::string_view program,
                                            std::string_view target) {
  internal::FuzzEngineSettings settings;
  settings.executable = std::string(program);
  settings.stored_inputs_dir = internal::StoredInputsDir(FuzzInputsFolder(), target);
  settings.cache_dir = options.fuzzcachedir;
  if (options.fuzztime.is_count) {
    settings.fuzz_time_count = options.fuzztime.count;
  } else {
    settings.fuzz_time_ns = options.fuzztime.nanoseconds;
  }
  if (options.fuzzminimizetime.is_count) {
    settings.minimize_time_count = options.fuzzminimizetime.count;
  } else {
    settings.minimize_time_ns = options.fuzzminimizetime.nanoseconds;
  }
  settings.worker = options.fuzzworker;
  settings.verbose = options.verbose;
  return settings;
}

}  // namespace

void RunFuzzTargetAsTest(const FuzzTargetEntry& target, TestHandle& t) {
  const std::shared_ptr<FuzzHandle> f = Prepare(target);
  const std::vector<FuzzProblem> problems = FuzzHandleAccess::Problems(*f, target.name);
  if (!problems.empty()) {
    for (const FuzzProblem& p : problems) t.Failf(FormatAt("%s", p.where), p.text);
    return;
  }
  const auto seeds = std::make_shared<const std::vector<std::string>>(FuzzHandleAccess::Seeds(*f));
  for (std::size_t i = 0; i < seeds->size(); ++i) {
    t.RunChild(fmt::format("seed#{}", i), [f, seeds, i](TestHandle& t) {
      FuzzHandleAccess::RunCheck(*f, t, BytesOf((*seeds)[i]));
    });
  }
  const std::string dir = internal::StoredInputsDir(FuzzInputsFolder(), target.name);
  const internal::StoredInputList stored = internal::ListStoredInputs(dir);
  if (stored.error) t.Failf("stored inputs: %s", *stored.error);
  for (const std::string& name : stored.names) {
    t.RunChild(name, [f, dir, name](TestHandle& t) {
      std::string bytes;
      if (auto error = internal::ReadStoredInput(dir, name, bytes)) {
        t.Failf("%s", *error);
        return;
      }
      FuzzHandleAccess::RunCheck(*f, t, BytesOf(bytes));
    });
  }
}

std::optional<internal::FuzzTargetForEngine> PrepareForEngine(const FuzzTargetEntry& target,
                                                              std::string& failure) {
  std::shared_ptr<FuzzHandle> f = Prepare(target);
  const std::vector<FuzzProblem> problems = FuzzHandleAccess::Problems(*f, target.name);
  if (!problems.empty()) {
    failure = ProblemsBlock(target.name, problems);
    return std::nullopt;
  }
  internal::FuzzTargetForEngine prepared;
  prepared.name = target.name;
  prepared.seeds = FuzzHandleAccess::Seeds(*f);
  // Shared, so that copies of the function share one checker.
  auto check = std::make_shared<SilentCheck>(std::string(target.name), std::move(f));
  prepared.check = [check](std::span<const std::uint8_t> input, std::string& messages) {
    return (*check)(input, messages);
  };
  return prepared;
}

std::optional<int> RunFuzzMode(const FuzzModeInputs& in, Output& out, Output& err) {
  const Options& options = *in.options;
  // Without fuzz targets the option only keeps the no-tests warning away.
  if (options.fuzz.empty() || in.targets.empty()) return std::nullopt;
  if (auto error = CheckPattern(in.match, options.fuzz)) {
    Complain(err, Complaint::kFuzzPatternInvalid, Quote(options.fuzz), *error);
    return kExitFail;
  }
  // Matched against whole names, as -test.list is: a target has no levels.
  std::vector<const FuzzTargetEntry*> matched;
  std::string error;
  for (const FuzzTargetEntry& target : in.targets) {
    if (in.match(options.fuzz, target.name, error)) matched.push_back(&target);
  }
  if (matched.empty()) return std::nullopt;
  if (matched.size() > 1) {
    std::string names;
    for (const FuzzTargetEntry* target : matched) {
      if (!names.empty()) names += ", ";
      names += target->name;
    }
    Complain(err, Complaint::kFuzzMatchesMany, names);
    return kExitFail;
  }
  const FuzzTargetEntry& target = *matched.front();
  if (!internal::FuzzEngineAvailable()) {
    Complain(err, Complaint::kFuzzEngineMissing, target.name);
    return kExitError;
  }
  std::string failure;
  std::optional<internal::FuzzTargetForEngine> prepared = PrepareForEngine(target, failure);
  if (!prepared) {
    out.Write(failure);
    out.Write(kFailLine);
    return kExitFail;
  }
  return internal::RunFuzzEngine(*prepared, EngineSettings(options, in.program, target.name));
}

}  // namespace runner
