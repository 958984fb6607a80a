// What stands behind a test handle: one test's state (its verdict, its
// messages, its children, its cleanups and temporary directories) and the
// way it runs on a thread of its own. The handle in the front door only
// forwards here.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "runner/crash/running_routine.h"
#include "runner/handles.h"
#include "runner/run/child_names.h"
#include "runner/run/test_context.h"

namespace runner::internal {

// Thrown on the routine's own thread to end it at once (a stop or a skip);
// the runner catches it where it called the routine or a cleanup. Not derived
// from std::exception, so that a routine's handler for those lets it pass.
struct TestStopped {};

// Decorated messages that a test reported, in order, with the result blocks
// of its children. A routine may report from threads of its own, and a crash
// report copies the text while those threads may still run, so every access
// takes the lock; the copy gives up after a while rather than wait on a
// thread that holds it for good.
class CollectedMessages {
 public:
  void Add(std::string_view text);
  // The messages so far, emptied by the call.
  std::string Take();
  // The messages so far, or nothing when the lock stayed taken for `patience_ms`.
  std::optional<std::string> Copy(int patience_ms) const;

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

// Where a test stands, as the routine that waits for it sees it.
enum class TestStage : uint8_t {
  kRunning,   // its routine runs
  kPaused,    // a parallel test, waiting for its parent's routine to return
  kFinished,  // its result is written
};

// Parallel tests waiting on one parent (a test, or a pass over the top-level
// tests): they go on once the parent's routine has returned.
class ParallelGroup {
 public:
  explicit ParallelGroup(TestContext& context) : context_(context) {}
  // Joins the group: returns the test's place in the line for a slot.
  uint64_t Join();
  void AwaitRelease();
  void Release();

 private:
  TestContext& context_;
  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
  std::vector<uint64_t> places_;
};

// A routine as a test calls it: `call(routine, &t)` runs it, `call(routine,
// nullptr)` frees it (a child's copy of its routine).
struct RoutineCall {
  void (*call)(void* routine, TestHandle* t) = nullptr;
  void* routine = nullptr;
};

class TestState final : private crash::FailureSource {
 public:
  // A top-level test; `group` is the parallel group of its pass.
  TestState(std::string_view name, TestContext& context, ParallelGroup& group);
  ~TestState();
  TestState(const TestState&) = delete;
  TestState& operator=(const TestState&) = delete;

  const std::string& name() const { return name_; }
  bool failed() const { return failed_.load(std::memory_order_acquire); }
  bool skipped() const { return skipped_.load(std::memory_order_acquire); }

  // Runs the test on the calling thread, which is the test's own: the
  // routine, then its parallel children, its cleanups, its temporary
  // directories, and its result (printed, or handed to its parent).
  void RunOnThisThread(RoutineCall routine);

  TestStage stage() const;
  // Waits until the test pauses as a parallel test or finishes; for a child,
  // on its parent's thread.
  void AwaitPausedOrFinished();
  // After its thread was joined: a test whose thread ended without its
  // routine returning (it exited, or was cancelled) fails, and its result is
  // written here.
  void FinishIfThreadEnded();

  // ---- For the handle.
  TestHandle& handle() { return handle_; }
  void Log(const std::source_location& where, std::string_view message);
  void Fail(const std::source_location& where, std::string_view message);
  // Fails the test with `lines` as they are, undecorated, after its result
  // line in either mode: an example's verdict, which names no source line.
  void FailWithLines(std::string_view lines);
  void MarkFailed();
  // Ends the routine, as a failure or a skip; refused (a failure, and a
  // return) off the routine's own thread.
  void Stop(const std::source_location& where, std::string_view message, bool skip,
            bool has_message);
  bool RunChild(std::string_view name, RoutineCall routine);
  void RunInParallel(const std::source_location& where);
  void AddCleanup(void (*call)(void*, bool), void* cleanup);
  std::string_view TempDir(const std::source_location& where);
  TestContext& context() { return context_; }

 private:
  // A child of `parent`, under its full name.
  TestState(std::string name, TestState& parent);

  bool OnOwnThread() const;
  void AfterRoutine();
  void ReleaseSlot();
  void AwaitParallelChildren();
  void RunCleanups();
  void RemoveTempDirs();
  void Finish();
  void SetStage(TestStage stage);
  std::string ChildName(std::string_view name);
  std::string FailureLines() const override;

  TestHandle handle_{*this};
  const std::string name_;
  TestState* const parent_;
  const int depth_;
  TestContext& context_;
  ParallelGroup& group_;  // the group this test waits in when parallel

  std::atomic<bool> failed_{false};
  std::atomic<bool> skipped_{false};
  std::atomic<bool> parallel_{false};
  std::atomic<uint64_t> thread_id_{0};
  std::atomic<int64_t> start_ns_{0};
  bool holds_slot_ = false;
  RoutineCall own_routine_;  // a child's copy of its routine, freed with the state
  std::optional<crash::RunningRoutine> running_;

  CollectedMessages output_;

  // Where the test stands, and whether its thread is gone. Shared with the
  // thread's own notice of its end, which on some systems comes after a join
  // has returned and the state may be gone.
  struct StageBlock {
    std::mutex mutex;
    std::condition_variable cv;
    TestStage stage = TestStage::kRunning;
    bool thread_gone = false;
  };
  const std::shared_ptr<StageBlock> stage_block_ = std::make_shared<StageBlock>();

  // Children that paused as parallel tests, the group they wait in, and the
  // names given so far (for "#01").
  ParallelGroup children_group_{context_};
  std::mutex children_mutex_;
  std::vector<std::pair<std::thread, std::unique_ptr<TestState>>> parallel_children_;
  ChildNames child_names_;

  std::mutex resources_mutex_;
  std::vector<std::pair<void (*)(void*, bool), void*>> cleanups_;
  std::string temp_root_;
  std::source_location temp_where_;  // the first call, for a failure to remove them
  int temp_made_ = 0;
  std::vector<std::unique_ptr<std::string>> temp_dirs_;
};

// Lets the runner reach the handles' private parts.
struct HandleAccess {
  static TestState& StateOf(const TestHandle& t) { return t.state_; }
  static BenchmarkState& StateOf(const BenchmarkHandle& b) { return *b.state_; }
};

}  // namespace runner::internal
