// The recorders behind the profiles and the trace, in this process.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "runner/alloc/counters.h"
#include "runner/base/sync.h"
#include "runner/files/contention_profile.h"
#include "runner/files/heap_profile.h"
#include "runner/files/trace.h"
#include "tests/files/json.h"

namespace {

using namespace runner::profiles;
using runner::JoinThread;
using runner::Mutex;
using namespace std::chrono_literals;

__attribute__((noinline)) char* AllocateOdd(std::size_t size) {
  char* p = new char[size];
  asm volatile("" : : "r"(p) : "memory");
  return p;
}

long long HeaderAllocations(const std::string& text) {
  std::smatch m;
  std::regex header(R"(^heap profile: \d+: \d+ \[(\d+): \d+\] @ heap_v2/\d+)");
  if (!std::regex_search(text, m, header)) return -1;
  return std::stoll(m[1]);
}

// One test, as sampling is process-wide and its rate changes only forward.
TEST(AllocationSampling, RecordsLiveAndFreedAndSamplesAtTheRate) {
  StartAllocationSampling(1);
  char* p = AllocateOdd(12347);
  EXPECT_NE(AllocationProfileText().find("\n1: 12347 [1: 12347] @ 0x"), std::string::npos);
  delete[] p;
  const std::string after = AllocationProfileText();
  EXPECT_NE(after.find("\n0: 0 [1: 12347] @ 0x"), std::string::npos) << "the free is credited";
  EXPECT_NE(after.find(" @ heap_v2/1\n"), std::string::npos);

  // 20,000 allocations of 72 bytes at a mean of 4096 bytes: each is kept with
  // chance 1 - exp(-72/4096), about 349 expected, standard deviation about 18.
  StartAllocationSampling(4096);
  const long long before = HeaderAllocations(AllocationProfileText());
  for (int i = 0; i < 20000; ++i) delete[] AllocateOdd(72);
  const std::string text = AllocationProfileText();
  const long long sampled = HeaderAllocations(text) - before;
  EXPECT_GT(sampled, 250);
  EXPECT_LT(sampled, 460);
  EXPECT_NE(text.find(" @ heap_v2/4096\n"), std::string::npos);
}

// The rows "<delay> <count> @ addresses" of a contention profile; the memory
// map after them changes as the process runs.
std::string Rows(const std::string& profile) {
  std::string rows;
  std::istringstream in(profile);
  for (std::string line; std::getline(in, line);) {
    if (line.find(" @ ") != std::string::npos) rows += line + "\n";
  }
  return rows;
}

int RowCount(const std::string& profile) {
  const std::string rows = Rows(profile);
  return static_cast<int>(std::count(rows.begin(), rows.end(), '\n'));
}

TEST(ContentionRecording, OnlyAWaitThatBlocksIsRecordedWithItsDelay) {
  BlockingProfile().SetRate(1);
  LockContentionProfile().SetRate(1);
  Mutex mutex;
  {
    // Free: taken at once, nothing recorded.
    std::lock_guard lock(mutex);
  }
  EXPECT_EQ(RowCount(LockContentionProfile().Text()), 0);

  std::atomic<bool> held{false};
  std::thread holder([&] {
    std::lock_guard lock(mutex);
    held = true;
    std::this_thread::sleep_for(30ms);
  });
  while (!held) std::this_thread::yield();
  { std::lock_guard lock(mutex); }
  JoinThread(holder);

  const std::string contention = LockContentionProfile().Text();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(contention, m, std::regex(R"(\n(\d+) 1 @ 0x)"))) << contention;
  EXPECT_GE(std::stoll(m[1]), 20'000'000) << "nanoseconds, as cycles/second says";
  EXPECT_EQ(RowCount(contention), 1);
  EXPECT_GE(RowCount(BlockingProfile().Text()), 1);

  // A fraction of 0 records nothing more; the period tells the reader the scale.
  LockContentionProfile().SetRate(0);
  held = false;
  std::thread again([&] {
    std::lock_guard lock(mutex);
    held = true;
    std::this_thread::sleep_for(10ms);
  });
  while (!held) std::this_thread::yield();
  { std::lock_guard lock(mutex); }
  again.join();
  EXPECT_EQ(Rows(LockContentionProfile().Text()), Rows(contention));
  LockContentionProfile().SetRate(7);
  EXPECT_NE(LockContentionProfile().Text().find("\nsampling period=7\n"), std::string::npos);
}

std::string ReadBack(std::FILE* file) {
  std::rewind(file);
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  return text;
}

TEST(TraceRecording, SlicesNestWithTheirArgumentsAndStopCleanly) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(StartTrace(file));
  EXPECT_FALSE(StartTrace(file)) << "one trace at a time";
  {
    int64_t n = 1;
    TraceSlice outer("Bench\"mark\\", "benchmark");
    TraceSlice inner("call", "call", &n);
    n = 100;  // read when the slice ends
  }
  std::thread([] { TraceSlice other("elsewhere", "test"); }).join();
  EXPECT_EQ(StopTrace(), 0);
  { TraceSlice late("after", "test"); }

  const std::string text = ReadBack(file);
  const json::Value doc = json::Parse(text);
  std::vector<const json::Value*> complete;
  int thread_names = 0;
  for (const json::Value& e : doc["traceEvents"].array()) {
    if (e["ph"].string() == "X") complete.push_back(&e);
    if (e["ph"].string() == "M" && e["name"].string() == "thread_name") ++thread_names;
  }
  EXPECT_EQ(thread_names, 2);
  ASSERT_EQ(complete.size(), 3u) << text;
  const json::Value& inner = *complete[0];
  const json::Value& outer = *complete[1];
  EXPECT_EQ(outer["name"].string(), "Bench\"mark\\");
  EXPECT_EQ(inner["args"]["N"].number(), 100);
  EXPECT_GE(inner["ts"].number(), outer["ts"].number());
  EXPECT_LE(inner["ts"].number() + inner["dur"].number(),
            outer["ts"].number() + outer["dur"].number());
  EXPECT_NE((*complete[2])["tid"].number(), outer["tid"].number());
}

// Whatever bytes a name holds, the trace stays valid JSON: a byte that is not
// part of well-formed UTF-8 reads back as U+FFFD, one per byte, everything else
// as itself, and a name far longer than the event buffer is neither dropped nor
// cut. Writing it still takes nothing from the heap.
TEST(TraceRecording, AnyNameReadsBackFromValidJson) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  std::string long_name, long_want;      // every kind of escape lands on the buffer's edges
  for (int i = 0; i < 900; ++i) {
    long_name += "a\x01\"\\\xC3\xA9\xFF";
    long_want += "a\x01\"\\\xC3\xA9" + r;
  }
  struct Case {
    const char* label;
    std::string name;
    std::string want;
  };
  const Case cases[] = {
      {"lone continuation bytes", "a\x80\xBFz", "a" + r + r + "z"},
      {"truncated two-byte sequence", "\xC3", r},
      {"truncated three-byte sequence", "\xE2\x82z", r + r + "z"},
      {"truncated four-byte sequence", "\xF0\x9F\x98", r + r + r},
      {"overlong two-byte slash", "\xC0\xAF", r + r},
      {"overlong three-byte", "\xE0\x80\xAF", r + r + r},
      {"overlong four-byte", "\xF0\x80\x80\xAF", r + r + r + r},
      {"encoded surrogates", "\xED\xA0\x80\xED\xBF\xBF", r + r + r + r + r + r},
      {"past U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"bytes that start nothing", "\xC1\xF5\xF8\xFE\xFF", r + r + r + r + r},
      {"well-formed multibyte", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF",
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
      {"control characters", std::string("\0\x01\t\n\x1F\x7F", 6),
       std::string("\0\x01\t\n\x1F\x7F", 6)},
      {"quotes and backslashes", "\"\\\"\\\\/", "\"\\\"\\\\/"},
      {"several KiB", long_name, long_want},
  };

  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(StartTrace(file));
  const runner::alloc::Totals before = runner::alloc::ReadTotals();
  for (const Case& c : cases) {
    TraceSlice slice(c.name, c.name);
  }
  const runner::alloc::Totals after = runner::alloc::ReadTotals();
  EXPECT_EQ(StopTrace(), 0);
  EXPECT_EQ(after.allocations, before.allocations) << "tracing allocated";

  const std::string text = ReadBack(file);
  json::Value doc;
  ASSERT_NO_THROW(doc = json::Parse(text)) << text.substr(0, 2000);
  std::vector<const json::Value*> complete;
  for (const json::Value& e : doc["traceEvents"].array()) {
    if (e["ph"].string() == "X") complete.push_back(&e);
  }
  ASSERT_EQ(complete.size(), std::size(cases));
  for (std::size_t i = 0; i < complete.size(); ++i) {
    EXPECT_EQ((*complete[i])["name"].string(), cases[i].want) << cases[i].label;
    EXPECT_EQ((*complete[i])["cat"].string(), cases[i].want) << cases[i].label;
  }
}

}  // namespace
