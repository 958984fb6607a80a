// The two handles that the package's routines receive: the test handle and the
// benchmark handle. This is the runner header that a package's routines
// include; its entry includes runner/run.h.
//
// A test reads as a list of checks:
//
//   void TestParse(runner::TestHandle& t) {
//     for (const Case& c : cases) {
//       t.RunChild(c.name, [&](runner::TestHandle& t) {
//         t.ExpectEqual(Parse(c.in), c.want);
//       });
//     }
//   }
#pragma once

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <string_view>
#include <type_traits>
#include <utility>

#include "runner/format.h"

namespace runner {

namespace internal {
class TestState;
class BenchmarkState;
struct HandleAccess;

// Packs a message's arguments for the engine; no arguments is a null list.
template <typename... Args>
struct ArgList {
  const FormatArg args[sizeof...(Args)];
  explicit ArgList(const Args&... values) : args{FormatArg(values)...} {}
  const FormatArg* data() const { return args; }
  static constexpr std::size_t size() { return sizeof...(Args); }
};
template <>
struct ArgList<> {
  const FormatArg* data() const { return nullptr; }
  static constexpr std::size_t size() { return 0; }
};

// The name of a type, for messages, without run-time type information.
template <typename T>
constexpr std::string_view TypeName() {
#if defined(__clang__) || defined(__GNUC__)
  std::string_view name = __PRETTY_FUNCTION__;
  const std::size_t start = name.find("T = ");
  if (start == std::string_view::npos) return "?";
  name.remove_prefix(start + 4);
  const std::size_t stop = name.find_first_of(";]");
  return name.substr(0, stop);
#else
  return "?";
#endif
}

template <typename T>
concept IsText = std::is_convertible_v<const T&, std::string_view>;

// Whether two values are equal, integers compared by value whatever their
// signs and widths.
template <typename A, typename B>
constexpr bool Equal(const A& a, const B& b) {
  if constexpr (std::is_integral_v<A> && std::is_integral_v<B> && !std::is_same_v<A, bool> &&
                !std::is_same_v<B, bool>) {
    return std::cmp_equal(a, b);
  } else {
    return a == b;
  }
}
}  // namespace internal

// Passed to a test routine for the length of one call. Every member may be
// called from any thread of the test, but for those that end the routine
// (FailAndStop, Skip), which only the routine's own thread can do.
class TestHandle {
 public:
  TestHandle(const TestHandle&) = delete;
  TestHandle& operator=(const TestHandle&) = delete;

  // The test's full name: a child's is its parent's, "/", and its own.
  std::string_view name() const;

  // ---- Messages and verdicts

  // Reports a message without failing: printed at once in verbose mode, and
  // otherwise after the result line, only if the test fails.
  template <typename... Args>
  void Logf(FormatAt format, const Args&... args) {
    const internal::ArgList<Args...> list(args...);
    Log(format, list.data(), list.size());
  }

  // Reports a failure and goes on: the test, every test it is a child of, and
  // the run fail.
  template <typename... Args>
  void Failf(FormatAt format, const Args&... args) {
    const internal::ArgList<Args...> list(args...);
    Fail(format, list.data(), list.size());
  }
  // Marks the test failed without a message, and goes on.
  void Fail();

  // Reports a failure and ends the routine at once: the rest of it does not
  // run, its cleanups do. Called from another thread than the routine's own,
  // it cannot stop the routine: it reports the failure and says so, and
  // returns.
  template <typename... Args>
  void FailAndStopf(FormatAt format, const Args&... args) {
    const internal::ArgList<Args...> list(args...);
    FailAndStop(format, list.data(), list.size());
  }
  void FailAndStop(std::source_location where = std::source_location::current());

  // Reports why the test is skipped and ends the routine at once, as
  // FailAndStop does. A skipped test passes; one that failed before stays
  // failed. From another thread, a failure as for FailAndStop.
  template <typename... Args>
  void Skipf(FormatAt format, const Args&... args) {
    const internal::ArgList<Args...> list(args...);
    Skip(format, list.data(), list.size());
  }
  void Skip(std::source_location where = std::source_location::current());

  bool failed() const;
  bool skipped() const;

  // ---- Checks: each reports a failure naming both values when it does not
  // hold, goes on, and returns whether it held.

  template <typename Got, typename Want>
  bool ExpectEqual(const Got& got, const Want& want,
                   std::source_location where = std::source_location::current()) {
    if (internal::Equal(got, want)) return true;
    // Texts are quoted, so that an empty one or a blank at an end shows.
    if constexpr (internal::IsText<Got> && internal::IsText<Want>) {
      Failf({"got %q, want %q", where}, got, want);
    } else {
      Failf({"got %v, want %v", where}, got, want);
    }
    return false;
  }

  template <typename Got, typename Want>
  bool ExpectNotEqual(const Got& got, const Want& want,
                      std::source_location where = std::source_location::current()) {
    if (!internal::Equal(got, want)) return true;
    if constexpr (internal::IsText<Got>) {
      Failf({"got %q, want anything else", where}, got);
    } else {
      Failf({"got %v, want anything else", where}, got);
    }
    return false;
  }

  // |got - want| <= tolerance; a NaN is near nothing.
  bool ExpectNear(double got, double want, double tolerance,
                  std::source_location where = std::source_location::current());

  // That `action()` throws an exception of type E (or derived from it); the
  // message names what it threw instead, or that it threw nothing.
  template <typename E, typename Action>
  bool ExpectThrows(Action&& action, std::source_location where = std::source_location::current()) {
    try {
      static_cast<Action&&>(action)();
    } catch (const E&) {
      return true;
    } catch (...) {
      // A stop of the routine passes on; anything else is reported.
      ThrewOther(internal::TypeName<E>(), where);
      return false;
    }
    ThrewNothing(internal::TypeName<E>(), where);
    return false;
  }
  // That `action()` throws anything at all.
  template <typename Action>
  bool ExpectThrows(Action&& action, std::source_location where = std::source_location::current()) {
    try {
      static_cast<Action&&>(action)();
    } catch (...) {
      PassOnStop();
      return true;
    }
    ThrewNothing("an exception", where);
    return false;
  }

  // ---- Child tests

  // Runs `routine(TestHandle&)` as a child test named `name` (blanks become
  // "_", a repeated name gets "#01", "#02", ...) on a thread of its own, and
  // waits for it: true if it passed. A child left out by -test.run is not
  // run and counts as passed. A child that runs in parallel returns true at
  // once and goes on after this routine returns.
  //
  // The child keeps a copy of `routine`. A parallel child goes on after this
  // routine has returned, so it must capture by value what it uses.
  template <typename Routine>
  bool RunChild(std::string_view name, Routine&& routine) {
    using R = std::decay_t<Routine>;
    return RunChild(name, &CallChild<R>, new R(static_cast<Routine&&>(routine)));
  }

  // Runs the rest of the routine beside the other parallel tests: it pauses
  // until its parent's routine has returned (for a top-level test, until
  // every serial test of the pass has run), then goes on with at most
  // -test.parallel parallel tests running at once. Call it before anything
  // else in the routine. Only the routine's own thread can call it.
  void RunInParallel();

  // ---- Resources

  // Runs `cleanup()` after the routine and its children have ended, however
  // they ended; cleanups run last registered, first run.
  template <typename Cleanup>
  void AddCleanup(Cleanup&& cleanup) {
    using C = std::remove_cvref_t<Cleanup>;
    AddCleanup(&CallCleanup<C>, new C(static_cast<Cleanup&&>(cleanup)));
  }

  // A new empty directory of the test's own for each call, removed with
  // everything in it after the test's cleanups have run. The path is
  // NUL-terminated, and valid until then.
  std::string_view TempDir();

  // ---- What the run asks for

  // -test.short: the run asks for a shorter version of long tests.
  bool short_mode() const;
  // The moment the run's time limit passes, in nanoseconds of the steady
  // clock (std::chrono::steady_clock), or 0 when there is no limit. A test
  // that waits may stop waiting some time before it. runner/deadline.h
  // gives it as a time point.
  int64_t deadline_ns() const;

 private:
  friend class internal::TestState;
  friend struct internal::HandleAccess;
  explicit TestHandle(internal::TestState& state) : state_(state) {}
  ~TestHandle() = default;

  void Log(const FormatAt& format, const FormatArg* args, std::size_t count);
  void Fail(const FormatAt& format, const FormatArg* args, std::size_t count);
  void FailAndStop(const FormatAt& format, const FormatArg* args, std::size_t count);
  void Skip(const FormatAt& format, const FormatArg* args, std::size_t count);
  // Called in a handler: rethrows the exception when it stops the routine.
  static void PassOnStop();
  void ThrewOther(std::string_view wanted, const std::source_location& where);
  void ThrewNothing(std::string_view wanted, const std::source_location& where);
  // `call` runs the routine with `t`, or with null frees it.
  bool RunChild(std::string_view name, void (*call)(void* routine, TestHandle* t), void* routine);
  void AddCleanup(void (*call)(void* cleanup, bool destroy_only), void* cleanup);

  template <typename Routine>
  static void CallChild(void* routine, TestHandle* t) {
    if (t == nullptr) {
      delete static_cast<Routine*>(routine);
    } else {
      (*static_cast<Routine*>(routine))(*t);
    }
  }
  // Runs the cleanup and frees it; with `destroy_only`, only frees it.
  template <typename Cleanup>
  static void CallCleanup(void* cleanup, bool destroy_only) {
    auto* c = static_cast<Cleanup*>(cleanup);
    struct Free {
      Cleanup* c;
      ~Free() { delete c; }
    } free{c};
    if (!destroy_only) (*c)();
  }

  internal::TestState& state_;
};

// Hands out the iterations of a parallel benchmark (BenchmarkHandle::
// RunParallel) to the threads that share them: each thread takes a batch at a
// time from the shared count, so they rarely meet on it.
class ParallelIterations {
 public:
  ParallelIterations(const ParallelIterations&) = delete;
  ParallelIterations& operator=(const ParallelIterations&) = delete;

  // Whether this thread has one more iteration to run; false once the call's N
  // iterations have all been handed out.
  bool Next() {
    if (left_ > 0) {
      --left_;
      return true;
    }
    return TakeBatch();
  }

 private:
  friend class BenchmarkHandle;
  explicit ParallelIterations(void* shared) : shared_(shared) {}
  bool TakeBatch();

  int64_t left_ = 0;
  void* const shared_;
};

// Passed to each call of a benchmark routine; lives for one measurement, so it
// carries the failed mark and the last call's figures from call to call.
class BenchmarkHandle {
 public:
  // Iteration count of the current call; set by the runner before each call.
  int64_t N = 0;

  BenchmarkHandle();
  ~BenchmarkHandle();
  BenchmarkHandle(const BenchmarkHandle&) = delete;
  BenchmarkHandle& operator=(const BenchmarkHandle&) = delete;

  // Zeroes the measured time and both memory counters and drops extra
  // measurements (ReportFigure); restarts measuring from now if the timer runs.
  void ResetTimer();
  // Adds the time and allocations since the last start or reset; no-op if stopped.
  void StopTimer();
  // Takes the allocation baseline, then the start time; no-op if running.
  void StartTimer();

  // Reports a message; printed after the benchmark's lines if it fails.
  template <typename... Args>
  void Logf(FormatAt format, const Args&... args) {
    const internal::ArgList<Args...> list(args...);
    Log(format, list.data(), list.size());
  }
  // Reports a failure; the measurement stops after this call.
  template <typename... Args>
  void Failf(FormatAt format, const Args&... args) {
    const internal::ArgList<Args...> list(args...);
    Fail(format, list.data(), list.size());
  }

  bool failed() const;

  // ---- Child benchmarks

  // Measures `routine(BenchmarkHandle&)` as a child benchmark named `name`
  // (blanks become "_", a repeated name gets "#01", "#02", ...), on its own
  // handle and by the same rules as a registered one, and waits for it: true
  // if it passed. A child left out by -test.bench is not run and counts as
  // passed. A routine that runs children is called once per measurement with
  // N = 1 and gets no result line of its own; each child gets one, named
  // "Parent/child-8". Call it from the routine's own thread, not inside
  // RunParallel.
  template <typename Routine>
  bool RunChild(std::string_view name, Routine&& routine,
                std::source_location where = std::source_location::current()) {
    using R = std::remove_reference_t<Routine>;
    if constexpr (std::is_function_v<R>) {
      // A function is passed on as a pointer that lives through the call.
      R* function = &routine;
      return RunChild(name, &CallChild<R*>, &function, where);
    } else {
      return RunChild(name, &CallChild<R>, const_cast<void*>(static_cast<const void*>(&routine)),
                      where);
    }
  }

  // ---- Further columns of the result line

  // The bytes one iteration processes: the line gains a throughput column,
  // "MB/s" (bytes times N over the measured seconds, in millions), after the
  // time per iteration. Kept for the whole measurement; 0 takes it away.
  void SetBytesPerIteration(int64_t bytes);

  // A figure of the routine's own, per iteration or per second as its `unit`
  // says ("items/s", "hits/op"), shown as a further column after the standard
  // ones, in the order first reported. The last value of a unit counts;
  // ResetTimer drops them all. A standard unit ("ns/op", "MB/s", "B/op",
  // "allocs/op") replaces that column's figure. A value that is not finite,
  // and a unit that is empty or holds a blank or a control character, are
  // refused as a failure of the benchmark.
  void ReportFigure(double value, std::string_view unit,
                    std::source_location where = std::source_location::current());

  // Shows the memory columns for this benchmark (and its children) even
  // without -test.benchmem.
  void ReportAllocations();

  // ---- Parallel iterations

  // Runs `body(ParallelIterations&)` on as many threads as the measurement's
  // processor count (-test.cpu), and returns when all have ended; together
  // the bodies run N iterations, each looping `while (it.Next())`. The timer
  // runs on as it did; set-up that should not be measured goes before it
  // with ResetTimer. The one `body` is called on every thread at once, so it
  // keeps what each thread changes in its own locals. A body reports through
  // this handle (Failf, Logf), which any of the threads may call; the other
  // members are for the routine's own thread.
  template <typename Body>
  void RunParallel(Body&& body) {
    using B = std::remove_reference_t<Body>;
    if constexpr (std::is_function_v<B>) {
      B* function = &body;
      RunParallel(&CallBody<B*>, &function);
    } else {
      RunParallel(&CallBody<B>, const_cast<void*>(static_cast<const void*>(&body)));
    }
  }

 private:
  friend struct internal::HandleAccess;

  void Log(const FormatAt& format, const FormatArg* args, std::size_t count);
  void Fail(const FormatAt& format, const FormatArg* args, std::size_t count);
  bool RunChild(std::string_view name, void (*call)(void* routine, BenchmarkHandle& b),
                void* routine, const std::source_location& where);
  void RunParallel(void (*call)(void* body, ParallelIterations& it), void* body);

  template <typename Routine>
  static void CallChild(void* routine, BenchmarkHandle& b) {
    (*static_cast<Routine*>(routine))(b);
  }
  template <typename Body>
  static void CallBody(void* body, ParallelIterations& it) {
    (*static_cast<Body*>(body))(it);
  }

  internal::BenchmarkState* const state_;
};

// Keeps `value` from being optimised away, and makes the optimiser assume it
// was read and may have changed, without a single instruction of its own: a
// benchmark's loop passes what it computes through it.
// Scalars stay in a register; anything else is kept in memory.
template <typename T>
inline void Keep(T& value) {
#if defined(__GNUC__) || defined(__clang__)
  if constexpr (std::is_integral_v<T> || std::is_pointer_v<T> || std::is_enum_v<T>) {
    asm volatile("" : "+r"(value) : : "memory");
  } else {
    asm volatile("" : "+m"(value) : : "memory");
  }
#else
  static_cast<void>(const_cast<volatile T&>(value));
#endif
}
template <typename T>
inline void Keep(const T& value) {
#if defined(__GNUC__) || defined(__clang__)
  if constexpr (std::is_integral_v<T> || std::is_pointer_v<T> || std::is_enum_v<T>) {
    asm volatile("" : : "r"(value) : "memory");
  } else {
    asm volatile("" : : "m"(value) : "memory");
  }
#else
  static_cast<void>(const_cast<const volatile T&>(value));
#endif
}

}  // namespace runner
