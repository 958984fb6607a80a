/*
 * Holds the loops that the package's routines are timed against, and two ways of expressing their
 * cost in processor cycles. Functions that take a benchmark::State do one whole job per iteration:
 * one add, or one text built from the numerals 0 to ch11::numbers - 1. Empty asm statements and
 * DoNotOptimize make the results count as used; without them the compiler could drop the work. The
 * add loops that take a plain count can be run by a benchmark or handed to CountedCycles.
 */
#include "bench/loops.h"

#include <fmt/format.h>
#include <fmt/printf.h>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include "ch11/add.h"

namespace bench {
namespace {

// Keeps a block's contents alive: the asm may read anything behind the pointer.
inline void KeepBytes(const void* p) { asm volatile("" : : "r"(p) : "memory"); }

}  // namespace

void PeerAddDoNotOptimize(benchmark::State& state) {
  int64_t a = 1, b = 2, c = 0;
  for (auto _ : state) {
    c = ch11::add(a, b);
    benchmark::DoNotOptimize(c);
  }
}

void PeerAddOperandsOpaque(benchmark::State& state) {
  int64_t a = 1, b = 2, c = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    c = ch11::add(a, b);
    benchmark::DoNotOptimize(c);
  }
}

// `str` is an lvalue on the right-hand side, so each step copies the text so far into another
// string instead of extending it.
void PeerConcatToString(benchmark::State& state) {
  for (auto _ : state) {
    std::string str;
    for (int64_t j = 0; j < ch11::numbers; j++) str = str + std::to_string(j);
    benchmark::DoNotOptimize(str);
  }
}

void PeerFmtSprintf(benchmark::State& state) {
  for (auto _ : state) {
    std::string str;
    for (int64_t j = 0; j < ch11::numbers; j++) str = fmt::sprintf("%s%d", str, j);
    benchmark::DoNotOptimize(str);
  }
}

void PeerSnprintfIntoNewText(benchmark::State& state) {
  for (auto _ : state) {
    std::string str;
    for (int64_t j = 0; j < ch11::numbers; j++) {
      // Room for the text and any 64-bit numeral; snprintf writes its zero
      // byte into the string's own terminator slot.
      std::string next(str.size() + 20, '\0');
      // The longest 64-bit numeral, -9223372036854775808, has 20 characters, so the output fits:
      // after 10 characters of text, `next` holds 30 and snprintf may write 31 bytes, its zero
      // byte included. The result n leaves that byte out, so the resize cuts `next` to exactly the
      // new text.
      int n = std::snprintf(next.data(), next.size() + 1, "%s%lld", str.c_str(),
                            static_cast<long long>(j));
      next.resize(static_cast<size_t>(n));
      str = std::move(next);
    }
    benchmark::DoNotOptimize(str);
  }
}

void PeerBuilderToString(benchmark::State& state) {
  for (auto _ : state) {
    std::string builder;
    for (int64_t j = 0; j < ch11::numbers; j++) builder += std::to_string(j);
    benchmark::DoNotOptimize(builder);
  }
}

void PeerBuilderToChars(benchmark::State& state) {
  for (auto _ : state) {
    std::string builder;
    for (int64_t j = 0; j < ch11::numbers; j++) {
      char digits[20];
      char* end = std::to_chars(digits, digits + sizeof digits, j).ptr;
      builder.append(digits, end);
    }
    benchmark::DoNotOptimize(builder);
  }
}

void PeerBuilderFormatTo(benchmark::State& state) {
  for (auto _ : state) {
    std::string builder;
    for (int64_t j = 0; j < ch11::numbers; j++)
      fmt::format_to(std::back_inserter(builder), "{}", j);
    benchmark::DoNotOptimize(builder);
  }
}

void PeerBuilderFormatInt(benchmark::State& state) {
  for (auto _ : state) {
    std::string builder;
    for (int64_t j = 0; j < ch11::numbers; j++) {
      // The digits live inside this object, so it has to outlast the append.
      fmt::format_int digits(j);
      builder.append(digits.data(), digits.size());
    }
    benchmark::DoNotOptimize(builder);
  }
}

void FloorFreshText(benchmark::State& state) {
  for (auto _ : state) {
    char* text = nullptr;
    size_t length = 0;
    for (int64_t j = 0; j < ch11::numbers; j++) {
      char digits[20];
      size_t d = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, j).ptr - digits);
      char* next = static_cast<char*>(::operator new(length + d));
      // On the first step `text` is null, and memcpy must not be given a null pointer even for
      // zero bytes. Deleting null below does nothing.
      if (length > 0) std::memcpy(next, text, length);
      std::memcpy(next + length, digits, d);
      ::operator delete(text);
      text = next;
      length += d;
      KeepBytes(text);
    }
    ::operator delete(text);
  }
}

void FloorGrowingBuffer(benchmark::State& state) {
  constexpr size_t kLongestNumeral = 20;
  for (auto _ : state) {
    char* buffer = nullptr;
    size_t length = 0;
    size_t capacity = 0;
    for (int64_t j = 0; j < ch11::numbers; j++) {
      // Keeps 20 bytes free ahead of each conversion, so to_chars cannot run out of room. After
      // the numerals 0 to 11 the length is 14, and 32 - 14 = 18 is too little, so the buffer grows
      // to 64. One doubling is enough, since it adds at least 32 bytes.
      if (capacity - length < kLongestNumeral) {
        size_t grown = capacity == 0 ? 32 : 2 * capacity;
        char* next = static_cast<char*>(::operator new(grown));
        if (length > 0) std::memcpy(next, buffer, length);
        ::operator delete(buffer);
        buffer = next;
        capacity = grown;
      }
      length =
          static_cast<size_t>(std::to_chars(buffer + length, buffer + capacity, j).ptr - buffer);
    }
    KeepBytes(buffer);
    ::operator delete(buffer);
  }
}

// The asm claims to read and change a, b and c, so the compiler cannot reuse an earlier sum and
// must add again on each pass. noinline keeps the loop a function of its own, with n unknown
// inside it, for the benchmark and a cycle count alike.
__attribute__((noinline)) void PlainAddLoop(int64_t n) {
  int64_t a = 1, b = 2, c = 0;
  for (int64_t i = 0; i < n; i++) {
    c = ch11::add(a, b);
    asm volatile("" : "+r"(a), "+r"(b), "+r"(c));
  }
}

// One batch covers the whole iteration count: the first KeepRunningBatch call starts the timer and
// returns true, the second stops it, so the library's bookkeeping stays out of the passes.
void PeerAddPlainLoop(benchmark::State& state) {
  while (state.KeepRunningBatch(state.max_iterations)) PlainAddLoop(state.max_iterations);
}

__attribute__((noinline)) void FloorAddLoop(int64_t n) {
  int64_t a = 1, b = 2, c = 0;
  for (int64_t i = 0; i < n; i++) {
    // add's own body, which only a compiler that sees it can put here.
    c = static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
    asm volatile("" : "+r"(a), "+r"(b), "+r"(c));
  }
}

void FloorAdd(benchmark::State& state) {
  while (state.KeepRunningBatch(state.max_iterations)) FloorAddLoop(state.max_iterations);
}

// Each step adds the whole new length, old text plus numeral, which is what FloorFreshText's two
// memcpy calls move. For twelve numerals the lengths are 1 to 10, then 12 and 14, so the sum is 55
// + 26 = 81.
uint64_t FreshTextBytesCopied() {
  uint64_t length = 0, sum = 0;
  for (int64_t j = 0; j < ch11::numbers; j++) {
    char digits[20];
    length += static_cast<uint64_t>(std::to_chars(digits, digits + sizeof digits, j).ptr - digits);
    sum += length;
  }
  return sum;
}

double CalibratedCyclesPerNs() {
  // Each block is 1,000 adds, each waiting for the one before: 1,000 cycles on
  // any processor that adds in one cycle. The loop's own count is independent
  // of the chain and overlaps it. The machine is shared, so the fastest of many
  // short runs is the one that was not interrupted.
  constexpr int64_t kBlocks = 1'000;
  double best_ns = 0;
  uint64_t x = 0;
  for (int run = 0; run < 200; run++) {
    auto start = std::chrono::steady_clock::now();
    for (int64_t i = 0; i < kBlocks; i++)
      asm volatile(".rept 1000\n\taddq $1, %0\n\t.endr" : "+r"(x));
    double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    if (run == 0 || ns < best_ns) best_ns = ns;
  }
  // The chain is 1,000,000 cycles long, so a best run of 250,000 ns would give 4 cycles per ns.
  return static_cast<double>(kBlocks) * 1000.0 / best_ns;
}

int64_t CountedCycles(void (*loop)(int64_t), int64_t n) {
  perf_event_attr attr{};
  attr.size = sizeof attr;
  attr.type = PERF_TYPE_HARDWARE;
  attr.config = PERF_COUNT_HW_CPU_CYCLES;
  attr.disabled = 1;
  attr.exclude_kernel = 1;
  attr.exclude_hv = 1;
  // Pid 0 with cpu -1 follows the calling thread on whichever processor it runs. The counter is
  // opened disabled, so it counts nothing before the enable below.
  int fd = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
  if (fd < 0) return -1;
  ioctl(fd, PERF_EVENT_IOC_RESET, 0);
  ioctl(fd, PERF_EVENT_IOC_ENABLE, 0);
  loop(n);
  ioctl(fd, PERF_EVENT_IOC_DISABLE, 0);
  int64_t cycles = -1;
  // With no read format set, the read yields a single 64-bit count. A short read or a zero count
  // is reported as -1, like a counter that would not open.
  if (read(fd, &cycles, sizeof cycles) != static_cast<ssize_t>(sizeof cycles) || cycles <= 0)
    cycles = -1;
  close(fd);
  return cycles;
}

}  // namespace bench
