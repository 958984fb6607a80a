// Which running routine a faulting thread belongs to, from records made by
// hand (publishing and taking are the crash suite's: a take is for good).
#include "runner/crash/running_routine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/platform/fault/thread_registry.h"

namespace runner::crash {
namespace {

TEST(RunningRoutine, OwnerOfAThread) {
  const std::string long_name(200, 'L');
  // Oldest first, as they are taken. Records 0 and 1 share a thread: the
  // second was made inside the first.
  const RoutineRecord records[] = {
      {"TestA", 10},       {"TestA/inner", 10}, {"TestB", 20},
      {"TestB/child", 30}, {"TestC", 40},       {long_name, 50},
  };
  std::vector<const RoutineRecord*> all;
  for (const RoutineRecord& r : records) all.push_back(&r);
  // The name of a thread that `long_name` started, cut as the registry cuts it.
  const std::string cut_thread =
      ("thread 2 of " + long_name).substr(0, platform::kThreadNameSize - 1);

  struct Case {
    const char* what;
    std::vector<const RoutineRecord*> running;
    uint64_t thread;
    std::string thread_name;
    const RoutineRecord* want;
  };
  const Case cases[] = {
      {"the routine's own thread", all, 20, "TestB", &records[2]},
      {"the newest made on it", all, 10, "TestA", &records[1]},
      {"its own thread, whatever its name", all, 30, "thread 1 of TestC", &records[3]},
      {"a thread the routine started", all, 99, "thread 3 of TestB/child", &records[3]},
      {"not a routine whose name it begins with", all, 99, "thread 1 of TestB/c", nullptr},
      {"a name cut short", all, 99, cut_thread, &records[5]},
      {"no routine of that name", all, 99, "thread 1 of TestGone", nullptr},
      {"a thread no routine started", all, 99, "thread 7", nullptr},
      {"the main thread", all, 1, "main", nullptr},
      // Alone, a routine is the one whatever the thread (a forked child's, a
      // thread that an earlier test left behind).
      {"alone", {&records[4]}, 99, "thread 1 of TestGone", &records[4]},
      {"none", {}, 99, "main", nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OwnerOf(c.running, c.thread, c.thread_name), c.want) << c.what;
  }
}

TEST(RunningRoutine, OwnerInAThreadsName) {
  EXPECT_EQ(platform::ThreadOwnerInName("thread 12 of TestA/x of y"), "TestA/x of y");
  EXPECT_EQ(platform::ThreadOwnerInName("thread 12"), "");
  EXPECT_EQ(platform::ThreadOwnerInName("thread of TestA"), "");
  EXPECT_EQ(platform::ThreadOwnerInName("thread 1x of TestA"), "");
  EXPECT_EQ(platform::ThreadOwnerInName("TestA"), "");
}

}  // namespace
}  // namespace runner::crash
