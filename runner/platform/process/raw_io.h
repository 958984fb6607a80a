// What the crash path may still do when the process is already broken: write
// bytes to the standard streams without the C library's locks, end the process
// at once, park a thread for good, sleep and wake. Everything here allocates
// nothing and takes no lock, so it is safe in a signal handler or an exception
// filter (except where a function says otherwise).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace runner::platform {

enum class RawStream { kOutput, kError };

// Writes all of `text`, retrying short writes; a failure drops the rest.
void WriteRaw(RawStream stream, std::string_view text);

// Writes out what stdio has buffered for the standard streams, unless that
// means waiting on a lock that a stopped thread may hold. Not for a handler.
void FlushStandardStreamsIfFree();

// Normal context: what stdio holds first, then `text`, bypassing stdio's locks.
void WriteStandardOutput(std::string_view text);
void WriteStandardError(std::string_view text);

// Normal context: `text` on standard output in one piece, once it can take it
// within `ms` milliseconds (0: only if it can now), after what stdio holds
// (ended with a line break if it ends mid-line, so that `text` starts a line
// of its own). False, with nothing of `text` written, when it could not.
bool WriteStandardOutputWithin(std::string_view text, int ms);

// Ends the process at once with `status`: no exit handlers, no flushing.
[[noreturn]] void EndProcessNow(int status);

// Blocks the calling thread for good; the process is ending elsewhere.
[[noreturn]] void ParkForever();

void SleepMilliseconds(int ms);

// Calls `fn` once, from a signal handler, `seconds` from now, whatever the
// calling thread is doing then: the patience of a process whose only thread
// may be stuck (a forked child). Nothing happens on systems without fork.
void CallAfterSeconds(unsigned seconds, void (*fn)());

// The identity of the calling thread, as the system numbers it; never 0.
uint64_t CurrentThreadId();

// A one-shot wake-up that a handler may post and a normal thread waits for.
class Wakeup {
 public:
  Wakeup();
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;
  void Post();  // safe in a handler
  void Wait();
  // Waits up to `ms` milliseconds; true when it was posted.
  bool WaitFor(int ms);

 private:
  alignas(16) unsigned char storage_[64];
};

}  // namespace runner::platform
