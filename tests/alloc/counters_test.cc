/*
 * Checks the allocation totals by reading them before and after a known set of allocations and
 * comparing the differences, so whatever was counted earlier does not matter.
 */
#include "runner/alloc/counters.h"

#include <gtest/gtest.h>

#include <new>
#include <thread>
#include <vector>

namespace runner::alloc {
namespace {

TEST(AllocCounters, CountsEveryFormOfNew) {
  Totals before = ReadTotals();
  void* plain = ::operator new(10);
  void* array = ::operator new[](20);
  void* nothrow = ::operator new(30, std::nothrow);
  void* aligned = ::operator new (40, std::align_val_t{64});
  void* aligned_array = ::operator new[](50, std::align_val_t{128}, std::nothrow);
  // Read before the first expectation and before the frees, so that only the five calls lie
  // between the two readings.
  Totals after = ReadTotals();
  EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned_array) % 128, 0u);
  ::operator delete(plain);
  ::operator delete[](array, 20);
  ::operator delete(nothrow, std::nothrow);
  ::operator delete (aligned, std::align_val_t{64});
  ::operator delete[](aligned_array, std::align_val_t{128}, std::nothrow);
  EXPECT_EQ(after.allocations - before.allocations, 5u);
  // The sizes asked for, 10 + 20 + 30 + 40 + 50, with no padding for alignment.
  EXPECT_EQ(after.bytes - before.bytes, 150u);
}

// A thread's counts stay in the totals after it ends, and its block serves the
// next thread without losing them.
TEST(AllocCounters, KeepsCountsOfThreadsThatEnded) {
  Totals before = ReadTotals();
  for (int round = 0; round < 3; ++round) {
    std::thread([] {
      // Direct calls, because a compiler may leave out the allocation of a new-expression.
      for (int i = 0; i < 5; ++i) ::operator delete(::operator new(100));
    }).join();
  }
  Totals after = ReadTotals();
  // At least 3 rounds of 5, as starting a thread may allocate too.
  EXPECT_GE(after.allocations - before.allocations, 15u);
  EXPECT_GE(after.bytes - before.bytes, 1500u);
}

}  // namespace
}  // namespace runner::alloc
