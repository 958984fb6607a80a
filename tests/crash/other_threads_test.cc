// The end's question to the other registered threads (Linux; on Windows it
// answers 0 at once): every thread that can answer does, at once, and one
// that blocks every signal costs the deadline, once.
#include "runner/platform/fault/other_threads.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace runner::platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

#if defined(__linux__)

TEST(OtherThreads, EveryLiveThreadAnswersAtOnce) {
  std::atomic<bool> stop{false};
  std::atomic<int> running{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      running.fetch_add(1);
      while (!stop.load()) std::this_thread::sleep_for(milliseconds(1));
    });
  }
  while (running.load() < 8) std::this_thread::sleep_for(milliseconds(1));
  const auto start = steady_clock::now();
  EXPECT_EQ(AwaitOtherThreadsAnswer(10'000'000'000), 0u);
  EXPECT_LT(steady_clock::now() - start, milliseconds(2000));
  stop.store(true);
  for (std::thread& t : threads) t.join();
}

TEST(OtherThreads, AThreadThatBlocksEverySignalCostsTheDeadlineOnce) {
  std::atomic<bool> stop{false};
  std::atomic<int> deaf{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&] {
      sigset_t all;
      sigfillset(&all);
      pthread_sigmask(SIG_BLOCK, &all, nullptr);
      deaf.fetch_add(1);
      while (!stop.load()) std::this_thread::sleep_for(milliseconds(1));
    });
  }
  while (deaf.load() < 3) std::this_thread::sleep_for(milliseconds(1));
  const auto start = steady_clock::now();
  EXPECT_EQ(AwaitOtherThreadsAnswer(300'000'000), 3u);
  const auto waited = steady_clock::now() - start;
  EXPECT_GE(waited, milliseconds(290));
  EXPECT_LT(waited, milliseconds(3000));
  stop.store(true);
  for (std::thread& t : threads) t.join();
  // They have ended and are no longer asked.
  EXPECT_EQ(AwaitOtherThreadsAnswer(10'000'000'000), 0u);
}

#else

TEST(OtherThreads, ReturnsAtOnceWhereThereIsNoWindow) { EXPECT_EQ(AwaitOtherThreadsAnswer(0), 0u); }

#endif

}  // namespace
}  // namespace runner::platform
