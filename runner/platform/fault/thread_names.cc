// Names for the threads that the runner does not start, the same on every
// system.
#include <atomic>
#include <cstring>
#include <memory>
#include <utility>

#include "runner/platform/fault/thread_registry.h"
#include "runner/platform/process/raw_io.h"

namespace runner::platform {
namespace {

// Held only for a copy of a few bytes, by normal threads, never by a handler.
std::atomic_flag owner_lock = ATOMIC_FLAG_INIT;
char owner_name[kThreadNameSize] = {};
unsigned owned_threads = 0;
unsigned other_threads = 0;

// The routine the calling thread runs, and how many threads it started.
// Plain bytes: nothing to construct or destroy at a thread's start or end.
thread_local char calling_owner[kThreadNameSize] = {};
thread_local unsigned calling_owned_threads = 0;

// How a started thread's name reads: "thread K of OWNER", or "thread K".
constexpr char kThreadWord[] = "thread ";
constexpr char kOfWord[] = " of ";

class SpinLock {
 public:
  SpinLock() {
    while (owner_lock.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~SpinLock() { owner_lock.clear(std::memory_order_release); }
};

std::size_t AppendText(char* out, std::size_t at, const char* text) {
  while (*text != '\0' && at + 1 < kThreadNameSize) out[at++] = *text++;
  out[at] = '\0';
  return at;
}

}  // namespace

void SetThreadOwnerName(std::string_view routine) {
  SpinLock lock;
  const std::size_t n = routine.size() < kThreadNameSize - 1 ? routine.size() : kThreadNameSize - 1;
  if (n > 0) std::memcpy(owner_name, routine.data(), n);
  owner_name[n] = '\0';
  owned_threads = 0;
}

std::size_t AppendNameNumber(char* out, std::size_t at, uint64_t n) {
  char digits[20];
  int i = sizeof digits;
  do {
    digits[--i] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (i < static_cast<int>(sizeof digits) && at + 1 < kThreadNameSize) out[at++] = digits[i++];
  out[at] = '\0';
  return at;
}

void SetCallingThreadOwner(std::string_view routine) {
  const std::size_t n = routine.size() < kThreadNameSize - 1 ? routine.size() : kThreadNameSize - 1;
  if (n > 0) std::memcpy(calling_owner, routine.data(), n);
  calling_owner[n] = '\0';
  calling_owned_threads = 0;
}

void NameStartingThread(char* out) {
  if (calling_owner[0] != '\0') {
    std::size_t at = AppendText(out, 0, kThreadWord);
    at = AppendNameNumber(out, at, ++calling_owned_threads);
    at = AppendText(out, at, kOfWord);
    AppendText(out, at, calling_owner);
    return;
  }
  SpinLock lock;
  std::size_t at = AppendText(out, 0, kThreadWord);
  if (owner_name[0] != '\0') {
    at = AppendNameNumber(out, at, ++owned_threads);
    at = AppendText(out, at, kOfWord);
    AppendText(out, at, owner_name);
  } else {
    AppendNameNumber(out, at, ++other_threads);
  }
}

std::string_view ThreadOwnerInName(std::string_view thread_name) {
  constexpr std::string_view kThread = kThreadWord, kOf = kOfWord;
  if (!thread_name.starts_with(kThread)) return {};
  std::size_t at = kThread.size();
  while (at < thread_name.size() && thread_name[at] >= '0' && thread_name[at] <= '9') ++at;
  if (at == kThread.size() || thread_name.substr(at, kOf.size()) != kOf) return {};
  return thread_name.substr(at + kOf.size());
}

void HoldThreadNames() {
  while (owner_lock.test_and_set(std::memory_order_acquire)) {
  }
}

void ReleaseThreadNames() { owner_lock.clear(std::memory_order_release); }

std::thread StartRunnerThread(std::string name, Traced traced, std::function<void()> body) {
  // Returns only once the new thread is registered under its name. Where a
  // new thread takes its name on its own (Windows), that keeps it from taking
  // a number meant for a routine's. Everywhere, registering allocates, so a
  // thread of the runner's that were still starting when a routine holds the
  // allocator's lock for good (a time-out's timer, say) would never start.
  auto registered = std::make_shared<Wakeup>();
  struct IdleHelperFlag {
    explicit IdleHelperFlag(bool on) { starting_idle_helper = on; }
    ~IdleHelperFlag() { starting_idle_helper = false; }
  } flag(traced == Traced::kNo);
  std::thread thread([registered, name = std::move(name), traced, body = std::move(body)] {
    ThreadRegistration registration(name, traced);
    registered->Post();
    body();
  });
  registered->Wait();
  return thread;
}

}  // namespace runner::platform
