#include "runner/profiles/trace.h"

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "runner/clock.h"
#include "runner/platform/process_image.h"

namespace runner::profiles {
namespace {

std::atomic<bool> tracing{false};
std::mutex mutex;
std::FILE* out = nullptr;
int first_error = 0;
int64_t origin_ns = 0;
int64_t pid = 0;
int next_thread = 1;
// The trace's own number for each thread, given on its first event; the
// generation tells a number left over from an earlier trace.
int trace_generation = 0;
thread_local int thread_number = 0;
thread_local int thread_generation = 0;

// Slices are written from measured code paths: the text goes through a fixed
// buffer, never the heap, so a trace changes no benchmark's allocation count.
struct Line {
  char text[512];
  std::size_t size = 0;

  template <typename... Args>
  void Add(fmt::format_string<Args...> format, Args&&... args) {
    auto r = fmt::format_to_n(text + size, sizeof text - size, format, std::forward<Args>(args)...);
    size += r.size;
    if (size > sizeof text) size = sizeof text;
  }

  void AddJsonString(std::string_view s) {
    Add("\"");
    for (char c : s) {
      if (c == '"' || c == '\\') {
        Add("\\{}", c);
      } else if (static_cast<unsigned char>(c) < 0x20) {
        Add("\\u{:04x}", static_cast<unsigned>(c));
      } else {
        Add("{}", c);
      }
    }
    Add("\"");
  }
};

// Caller holds the mutex.
void Put(const Line& line) {
  if (out == nullptr || line.size >= sizeof line.text) return;
  if (std::fwrite(line.text, 1, line.size, out) != line.size && first_error == 0) {
    first_error = errno != 0 ? errno : EIO;
  }
}

// Microseconds with the nanoseconds kept exactly, so that rounding can never
// make a nested slice poke out of its parent.
struct Micros {
  int64_t ns;
};

void PutThreadName(int number, std::string_view name) {
  Line line;
  line.Add(",\n{{\"name\":\"thread_name\",\"ph\":\"M\",\"pid\":{},\"tid\":{},\"args\":{{\"name\":",
           pid, number);
  line.AddJsonString(name);
  line.Add("}}}}");
  Put(line);
}

// Caller holds the mutex.
int ThisThread() {
  if (thread_generation != trace_generation || thread_number == 0) {
    thread_generation = trace_generation;
    thread_number = next_thread++;
    char name[32];
    auto r = fmt::format_to_n(name, sizeof name, "thread {}", thread_number);
    PutThreadName(thread_number, std::string_view(name, r.size));
  }
  return thread_number;
}

}  // namespace

}  // namespace runner::profiles

template <>
struct fmt::formatter<runner::profiles::Micros> : fmt::formatter<int64_t> {
  auto format(runner::profiles::Micros m, format_context& ctx) const {
    return fmt::format_to(ctx.out(), "{}.{:03}", m.ns / 1000, m.ns % 1000);
  }
};

namespace runner::profiles {

bool StartTrace(std::FILE* stream) {
  std::lock_guard lock(mutex);
  if (out != nullptr) return false;
  out = stream;
  first_error = 0;
  origin_ns = MonotonicNanos();
  pid = platform::ProcessId();
  ++trace_generation;
  next_thread = 1;
  thread_generation = trace_generation;
  thread_number = next_thread++;
  Line line;
  line.Add(
      "{{\"traceEvents\":[\n{{\"name\":\"process_name\",\"ph\":\"M\",\"pid\":{},\"tid\":{},"
      "\"args\":{{\"name\":",
      pid, thread_number);
  line.AddJsonString(platform::ProcessName());
  line.Add("}}}}");
  Put(line);
  PutThreadName(thread_number, "main");
  tracing.store(true, std::memory_order_release);
  return true;
}

int StopTrace() {
  std::lock_guard lock(mutex);
  if (out == nullptr) return 0;
  tracing.store(false, std::memory_order_release);
  Line line;
  line.Add("\n],\"displayTimeUnit\":\"ms\"}}\n");
  Put(line);
  out = nullptr;
  return first_error;
}

TraceSlice::TraceSlice(std::string_view name, std::string_view category, const int64_t* n)
    : name_(name), category_(category), n_(n) {
  if (tracing.load(std::memory_order_acquire)) start_ns_ = MonotonicNanos();
}

TraceSlice::~TraceSlice() {
  if (start_ns_ < 0 || !tracing.load(std::memory_order_acquire)) return;
  const int64_t end_ns = MonotonicNanos();
  std::lock_guard lock(mutex);
  if (out == nullptr) return;
  const int tid = ThisThread();
  Line line;
  line.Add(",\n{{\"name\":");
  line.AddJsonString(name_);
  line.Add(",\"cat\":");
  line.AddJsonString(category_);
  line.Add(",\"ph\":\"X\",\"ts\":{},\"dur\":{},\"pid\":{},\"tid\":{}",
           Micros{start_ns_ - origin_ns}, Micros{end_ns - start_ns_}, pid, tid);
  if (n_ != nullptr) line.Add(",\"args\":{{\"N\":{}}}", *n_);
  line.Add("}}");
  Put(line);
}

}  // namespace runner::profiles
