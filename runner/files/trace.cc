#include "runner/files/trace.h"

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <iterator>
#include <mutex>

#include "runner/base/clock.h"
#include "runner/cli/quote.h"
#include "runner/platform/sampling/process_image.h"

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

// One event's text. Slices are written from measured code paths, so the text is
// formed in a fixed buffer, never on the heap, and a trace changes no
// benchmark's allocation count. The buffer goes to the file each time it fills,
// so a name of any length still reaches it whole; the caller holds the mutex
// for the whole event, so its pieces stand together in the file.
class Event {
 public:
  Event() = default;
  ~Event() { Flush(); }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Put(char c) {
    if (size_ == sizeof text_) Flush();
    text_[size_++] = c;
  }

  void Put(std::string_view bytes) {
    for (char c : bytes) Put(c);
  }

  template <typename... Args>
  void Add(fmt::format_string<Args...> format, Args&&... args) {
    fmt::format_to(Appender{this}, format, std::forward<Args>(args)...);
  }

  // A JSON string whatever the bytes: a byte that is not part of well-formed
  // UTF-8 becomes U+FFFD, so a reader never meets text it must refuse.
  void AddJsonString(std::string_view s) {
    Put('"');
    while (!s.empty()) {
      const Rune rune = DecodeRune(s);
      s.remove_prefix(rune.bytes.size());
      if (!rune.valid) {
        Put(kReplacementCharacter);
      } else if (rune.code == '"' || rune.code == '\\') {
        Put('\\');
        Put(static_cast<char>(rune.code));
      } else if (rune.code < 0x20) {
        Add("\\u{:04x}", static_cast<unsigned>(rune.code));
      } else {
        Put(rune.bytes);
      }
    }
    Put('"');
  }

 private:
  static constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

  // What fmt writes through: each character goes into the buffer.
  struct Appender {
    using iterator_category = std::output_iterator_tag;
    using value_type = void;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = void;

    Event* event;
    Appender& operator*() { return *this; }
    Appender& operator++() { return *this; }
    Appender operator++(int) { return *this; }
    Appender& operator=(char c) {
      event->Put(c);
      return *this;
    }
  };

  // Caller holds the mutex.
  void Flush() {
    errno = 0;
    if (out != nullptr && size_ > 0 && std::fwrite(text_, 1, size_, out) != size_ &&
        first_error == 0) {
      first_error = errno != 0 ? errno : EIO;
    }
    size_ = 0;
  }

  char text_[512];
  std::size_t size_ = 0;
};

// Microseconds with the nanoseconds kept exactly, so that rounding can never
// make a nested slice poke out of its parent.
struct Micros {
  int64_t ns;
};

void PutThreadName(int number, std::string_view name) {
  Event event;
  event.Add(",\n{{\"name\":\"thread_name\",\"ph\":\"M\",\"pid\":{},\"tid\":{},\"args\":{{\"name\":",
            pid, number);
  event.AddJsonString(name);
  event.Add("}}}}");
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
  {
    Event event;
    event.Add(
        "{{\"traceEvents\":[\n{{\"name\":\"process_name\",\"ph\":\"M\",\"pid\":{},\"tid\":{},"
        "\"args\":{{\"name\":",
        pid, thread_number);
    event.AddJsonString(platform::ProcessName());
    event.Add("}}}}");
  }
  PutThreadName(thread_number, "main");
  tracing.store(true, std::memory_order_release);
  return true;
}

int StopTrace() {
  std::lock_guard lock(mutex);
  if (out == nullptr) return 0;
  tracing.store(false, std::memory_order_release);
  {
    Event event;
    event.Add("\n],\"displayTimeUnit\":\"ms\"}}\n");
  }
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
  Event event;
  event.Add(",\n{{\"name\":");
  event.AddJsonString(name_);
  event.Add(",\"cat\":");
  event.AddJsonString(category_);
  event.Add(",\"ph\":\"X\",\"ts\":{},\"dur\":{},\"pid\":{},\"tid\":{}",
            Micros{start_ns_ - origin_ns}, Micros{end_ns - start_ns_}, pid, tid);
  if (n_ != nullptr) event.Add(",\"args\":{{\"N\":{}}}", *n_);
  event.Add("}}");
}

}  // namespace runner::profiles
