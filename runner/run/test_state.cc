#include "runner/run/test_state.h"

#include <fmt/format.h>

#include <filesystem>
#include <random>
#include <system_error>

#include "runner/base/clock.h"
#include "runner/base/sync.h"
#include "runner/cli/pattern.h"
#include "runner/crash/run_end.h"
#include "runner/files/trace.h"
#include "runner/platform/fault/thread_registry.h"
#include "runner/platform/process/raw_io.h"
#include "runner/report/report.h"

namespace runner::internal {
namespace {

// How long a crash report waits for a test's messages while another thread of
// the test holds them.
constexpr int kMessagesPatienceMs = 1000;

// Follows the messages of a test whose thread ended before the routine
// returned, decorated as they are (with the place in the runner that noticed).
constexpr char kThreadEndedText[] =
    "the test's thread ended without the test returning (it exited or was cancelled)";

// Tells the waiter when the test's thread leaves the test, also when it
// ends without returning and unwinds (an exit of the thread where that
// unwinds its stack). Not a thread-local object: on some systems those are
// destroyed after a join has returned, with their own storage already freed.
template <typename Block>
struct ThreadGoneSignal {
  std::shared_ptr<Block> block;
  ~ThreadGoneSignal() {
    {
      std::lock_guard lock(block->mutex);
      block->thread_gone = true;
    }
    block->cv.notify_all();
  }
};

// A name as a file name: letters, digits, "-" and "_" kept, anything else "_",
// cut to a length that leaves room for the rest of a path.
std::string FileNamePart(std::string_view name) {
  std::string out;
  for (char c : name.substr(0, 64)) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_';
    out += plain ? c : '_';
  }
  return out;
}

}  // namespace

void CollectedMessages::Add(std::string_view text) {
  std::lock_guard lock(mutex_);
  text_ += text;
}

std::string CollectedMessages::Take() {
  std::lock_guard lock(mutex_);
  return std::exchange(text_, std::string());
}

std::optional<std::string> CollectedMessages::Copy(int patience_ms) const {
  // Polled rather than a timed wait: the timed lock's system call is one that
  // the thread sanitizer does not follow, and this runs once, on a crash.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patience_ms);
  while (!mutex_.try_lock()) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::lock_guard lock(mutex_, std::adopt_lock);
  return text_;
}

uint64_t ParallelGroup::Join() {
  std::lock_guard lock(mutex_);
  const uint64_t place = context_.TakePlaceInLine();
  if (released_) {
    context_.ReleasePlaces({place});
  } else {
    places_.push_back(place);
  }
  return place;
}

void ParallelGroup::AwaitRelease() {
  std::unique_lock lock(mutex_);
  released_cv_.wait(lock, [this] { return released_; });
}

void ParallelGroup::Release() {
  {
    std::lock_guard lock(mutex_);
    if (released_) return;
    released_ = true;
    context_.ReleasePlaces(places_);
  }
  released_cv_.notify_all();
}

TestState::TestState(std::string_view name, TestContext& context, ParallelGroup& group)
    : name_(name), parent_(nullptr), depth_(0), context_(context), group_(group) {}

TestState::TestState(std::string name, TestState& parent)
    : name_(std::move(name)),
      parent_(&parent),
      depth_(parent.depth_ + 1),
      context_(parent.context_),
      group_(parent.children_group_) {}

TestState::~TestState() {
  if (own_routine_.call != nullptr) own_routine_.call(own_routine_.routine, nullptr);
  // Cleanups left by a test whose thread ended early are freed, not run.
  for (auto& [call, cleanup] : cleanups_) call(cleanup, true);
}

void TestState::RunOnThisThread(RoutineCall routine) {
  thread_id_.store(platform::CurrentThreadId(), std::memory_order_release);
  const ThreadGoneSignal<StageBlock> gone_signal{stage_block_};
  // Registered, the thread has a stack for the handlers (an overflow is still
  // reported) and shows in the traces of a time-out, under the test's name.
  platform::ThreadRegistration registration(name_);
  profiles::TraceSlice slice(name_, "test");
  // Should the routine abort, its result line and messages still go out.
  running_.emplace(name_, static_cast<const crash::FailureSource&>(*this));
  // The threads this one starts are the test's, whoever else runs meanwhile.
  platform::SetCallingThreadOwner(name_);
  start_ns_.store(MonotonicNanos());
  try {
    routine.call(routine.routine, &handle_);
  } catch (const TestStopped&) {
  }
  AfterRoutine();
  running_.reset();
  platform::SetCallingThreadOwner({});
  Finish();
  ReleaseSlot();
}

void TestState::AfterRoutine() {
  // Waiting for its own parallel children, a test holds no slot: they need
  // them. Otherwise it keeps its slot until its result is out, so that with
  // one slot the results come in the order the tests went on.
  bool has_parallel_children;
  {
    std::lock_guard lock(children_mutex_);
    has_parallel_children = !parallel_children_.empty();
  }
  if (has_parallel_children) ReleaseSlot();
  AwaitParallelChildren();
  RunCleanups();
  RemoveTempDirs();
}

void TestState::ReleaseSlot() {
  if (!holds_slot_) return;
  holds_slot_ = false;
  context_.ReleaseSlot();
}

void TestState::AwaitParallelChildren() {
  children_group_.Release();
  for (;;) {
    std::vector<std::pair<std::thread, std::unique_ptr<TestState>>> children;
    {
      std::lock_guard lock(children_mutex_);
      children.swap(parallel_children_);
    }
    if (children.empty()) return;
    for (auto& [thread, child] : children) {
      JoinThread(thread);
      child->FinishIfThreadEnded();
    }
  }
}

void TestState::RunCleanups() {
  for (;;) {
    std::pair<void (*)(void*, bool), void*> cleanup;
    {
      std::lock_guard lock(resources_mutex_);
      if (cleanups_.empty()) return;
      cleanup = cleanups_.back();
      cleanups_.pop_back();
    }
    try {
      cleanup.first(cleanup.second, false);
    } catch (const TestStopped&) {
    }
  }
}

void TestState::RemoveTempDirs() {
  std::string root;
  {
    std::lock_guard lock(resources_mutex_);
    root = temp_root_;
  }
  if (root.empty()) return;
  std::error_code error;
  std::filesystem::remove_all(std::filesystem::path(root), error);
  if (error) {
    Fail(temp_where_, fmt::format("the test's temporary directory {} could not be removed: {}",
                                  root, error.message()));
  }
}

void TestState::Finish() {
  const int64_t elapsed = MonotonicNanos() - start_ns_.load();
  const bool failed_now = failed();
  const std::string_view status = failed_now ? "FAIL" : skipped() ? "SKIP" : "PASS";
  // A test that passes, or is skipped, shows only in verbose mode; its
  // messages were printed there at once, so the block carries its children's.
  std::string block;
  if (context_.verbose() || failed_now) {
    block = TestResultLine(status, name_, elapsed) + output_.Take();
  }
  if (parent_ == nullptr) {
    if (!block.empty()) context_.PrintOwnLine(name_, block);
  } else if (!block.empty()) {
    parent_->output_.Add(IndentLines(block, 1));
  }
  SetStage(TestStage::kFinished);
}

TestStage TestState::stage() const {
  std::lock_guard lock(stage_block_->mutex);
  return stage_block_->stage;
}

void TestState::SetStage(TestStage stage) {
  {
    std::lock_guard lock(stage_block_->mutex);
    stage_block_->stage = stage;
  }
  stage_block_->cv.notify_all();
  // The main thread waits for top-level tests through the run's end.
  if (parent_ == nullptr) crash::WakeTestWaiter();
}

void TestState::AwaitPausedOrFinished() {
  StageBlock& block = *stage_block_;
  std::unique_lock lock(block.mutex);
  block.cv.wait(lock, [&] { return block.stage != TestStage::kRunning || block.thread_gone; });
}

void TestState::FinishIfThreadEnded() {
  if (stage() == TestStage::kFinished) return;
  running_.reset();
  Fail(std::source_location::current(), kThreadEndedText);
  ReleaseSlot();
  // Its cleanups may refer to what its thread held; they are not run.
  AwaitParallelChildren();
  RemoveTempDirs();
  Finish();
}

bool TestState::OnOwnThread() const {
  return thread_id_.load(std::memory_order_acquire) == platform::CurrentThreadId();
}

void TestState::MarkFailed() {
  for (TestState* s = this; s != nullptr; s = s->parent_) {
    s->failed_.store(true, std::memory_order_release);
  }
  context_.NoteFailure();
}

void TestState::Log(const std::source_location& where, std::string_view message) {
  std::string decorated = DecorateMessage(where.file_name(), where.line(), message);
  if (context_.verbose()) {
    context_.Print(name_, decorated);
  } else {
    output_.Add(decorated);
  }
}

void TestState::Fail(const std::source_location& where, std::string_view message) {
  MarkFailed();
  Log(where, message);
}

void TestState::FailWithLines(std::string_view lines) {
  MarkFailed();
  output_.Add(lines);
}

void TestState::Stop(const std::source_location& where, std::string_view message, bool skip,
                     bool has_message) {
  if (!OnOwnThread()) {
    std::string text(message);
    if (has_message) text += "\n";
    text += skip ? "Skip" : "FailAndStop";
    text +=
        " was called on a thread other than the test's own, where it cannot end the routine: the "
        "test fails and its routine goes on";
    Fail(where, text);
    return;
  }
  if (skip) {
    if (has_message) Log(where, message);
    skipped_.store(true, std::memory_order_release);
  } else if (has_message) {
    Fail(where, message);
  } else {
    MarkFailed();
  }
  throw TestStopped{};
}

std::string TestState::ChildName(std::string_view name) {
  std::lock_guard lock(children_mutex_);
  return UniqueChildName(child_names_, name_, name);
}

bool TestState::RunChild(std::string_view name, RoutineCall routine) {
  std::string full = ChildName(name);
  if (!context_.Selects(full) || context_.StopStarting()) {
    routine.call(routine.routine, nullptr);
    return true;
  }
  std::unique_ptr<TestState> child(new TestState(std::move(full), *this));
  child->own_routine_ = routine;
  if (context_.verbose()) context_.PrintOwnLine(child->name_, RunLine(child->name_));
  TestState* const c = child.get();
  std::thread thread([c] { c->RunOnThisThread(c->own_routine_); });
  c->AwaitPausedOrFinished();
  if (c->stage() == TestStage::kPaused) {
    std::lock_guard lock(children_mutex_);
    parallel_children_.emplace_back(std::move(thread), std::move(child));
    return true;
  }
  JoinThread(thread);
  c->FinishIfThreadEnded();
  return !c->failed();
}

void TestState::RunInParallel(const std::source_location& where) {
  if (!OnOwnThread()) {
    Fail(where,
         "RunInParallel was called on a thread other than the test's own: the test fails and "
         "does not run in parallel");
    return;
  }
  if (parallel_.exchange(true)) return;
  if (context_.verbose()) context_.PrintOwnLine(name_, PauseLine(name_));
  // In line before the waiter hears of the pause, so that the order of the
  // line is the order of the pauses.
  const uint64_t place = group_.Join();
  SetStage(TestStage::kPaused);
  group_.AwaitRelease();
  context_.AcquireSlot(place);
  holds_slot_ = true;
  // After a failure under -test.failfast, a paused test does not go on.
  if (context_.StopStarting()) {
    skipped_.store(true, std::memory_order_release);
    throw TestStopped{};
  }
  if (context_.verbose()) context_.PrintOwnLine(name_, ContinueLine(name_));
  // Its time runs from here: the pause was its parent's.
  start_ns_.store(MonotonicNanos());
  SetStage(TestStage::kRunning);
}

void TestState::AddCleanup(void (*call)(void*, bool), void* cleanup) {
  std::lock_guard lock(resources_mutex_);
  cleanups_.emplace_back(call, cleanup);
}

std::string_view TestState::TempDir(const std::source_location& where) {
  namespace fs = std::filesystem;
  std::error_code error;
  std::unique_lock lock(resources_mutex_);
  if (temp_root_.empty()) {
    const fs::path base = fs::temp_directory_path(error);
    std::random_device random;
    for (int attempt = 0; !error && attempt < 100; ++attempt) {
      fs::path root = base / fmt::format("{}{:08x}", FileNamePart(name_), random());
      if (fs::create_directory(root, error)) {
        fs::permissions(root, fs::perms::owner_all, error);
        temp_root_ = root.string();
        temp_where_ = where;
        break;
      }
    }
    if (temp_root_.empty()) {
      lock.unlock();
      Stop(where,
           fmt::format("TempDir: no temporary directory could be made: {}",
                       error ? error.message() : "every name tried was taken"),
           false, true);
      return {};
    }
  }
  ++temp_made_;
  fs::path dir = fs::path(temp_root_) / fmt::format("{:03d}", temp_made_);
  if (!fs::create_directory(dir, error)) {
    lock.unlock();
    Stop(where, fmt::format("TempDir: {} could not be made: {}", dir.string(), error.message()),
         false, true);
    return {};
  }
  temp_dirs_.push_back(std::make_unique<std::string>(dir.string()));
  return *temp_dirs_.back();
}

std::string TestState::FailureLines() const {
  return TestResultLine("FAIL", name_, MonotonicNanos() - start_ns_.load()) +
         output_.Copy(kMessagesPatienceMs).value_or("");
}

}  // namespace runner::internal
