#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>

#include "runner/platform/process/output_capture.h"
#include "runner/platform/process/raw_io.h"

namespace runner::platform {
namespace {

sem_t& Semaphore(unsigned char* storage) {
  return *std::launder(reinterpret_cast<sem_t*>(storage));
}

void FlushIfFree(std::FILE* stream) {
  if (ftrylockfile(stream) == 0) {
    fflush_unlocked(stream);
    funlockfile(stream);
  }
}

// The report's standard output: while an example's output is captured, the
// descriptor the capture set aside, so that a report never lands in the capture.
int ReportOutput() {
  const int set_aside = OutputSetAside();
  return set_aside >= 0 ? set_aside : STDOUT_FILENO;
}

}  // namespace

void WriteRaw(RawStream stream, std::string_view text) {
  const int fd = stream == RawStream::kOutput ? ReportOutput() : STDERR_FILENO;
  const char* data = text.data();
  std::size_t size = text.size();
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void FlushStandardStreamsIfFree() {
  FlushIfFree(stdout);
  FlushIfFree(stderr);
}

void WriteStandardOutput(std::string_view text) {
  FlushIfFree(stdout);
  WriteRaw(RawStream::kOutput, text);
}

bool WriteStandardOutputWithin(std::string_view text, int ms) {
  // A descriptor that is not a full pipe (a file, a terminal, one that is
  // closed) answers at once; the write then goes as it goes.
  pollfd out{ReportOutput(), POLLOUT, 0};
  int ready;
  while ((ready = poll(&out, 1, ms)) < 0 && errno == EINTR) {
  }
  if (ready == 0) return false;
  bool mid_line = false;
  // What stdio holds while a capture is on belongs to the capture.
  const bool capturing = OutputSetAside() >= 0;
  if (ftrylockfile(stdout) == 0) {
    // What stdio holds of the test's own output, which may end mid-line.
    mid_line = !capturing && stdout->_IO_write_ptr > stdout->_IO_write_base &&
               stdout->_IO_write_ptr[-1] != '\n';
    fflush_unlocked(stdout);
    funlockfile(stdout);
  }
  if (mid_line) WriteRaw(RawStream::kOutput, "\n");
  // One write: up to the pipe's atomic size, it is never spliced with another.
  WriteRaw(RawStream::kOutput, text);
  return true;
}

void WriteStandardError(std::string_view text) {
  FlushIfFree(stderr);
  WriteRaw(RawStream::kError, text);
}

void EndProcessNow(int status) { _exit(status); }

void ParkForever() {
  for (;;) pause();
}

void SleepMilliseconds(int ms) {
  timespec span{ms / 1000, static_cast<long>(ms % 1000) * 1'000'000};
  while (nanosleep(&span, &span) != 0 && errno == EINTR) {
  }
}

namespace {
void (*alarm_call)() = nullptr;
}  // namespace

void CallAfterSeconds(unsigned seconds, void (*fn)()) {
  alarm_call = fn;
  struct sigaction action {};
  action.sa_handler = [](int) { alarm_call(); };
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, nullptr);
  sigset_t alarm_only;
  sigemptyset(&alarm_only);
  sigaddset(&alarm_only, SIGALRM);
  pthread_sigmask(SIG_UNBLOCK, &alarm_only, nullptr);
  alarm(seconds);
}

uint64_t CurrentThreadId() { return static_cast<uint64_t>(gettid()); }

static_assert(sizeof(sem_t) <= 64);

Wakeup::Wakeup() { sem_init(&Semaphore(storage_), 0, 0); }

void Wakeup::Post() { sem_post(&Semaphore(storage_)); }

void Wakeup::Wait() {
  while (sem_wait(&Semaphore(storage_)) != 0) {
  }
}

bool Wakeup::WaitFor(int ms) {
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  const int64_t ns = deadline.tv_nsec + int64_t{ms} * 1'000'000;
  deadline.tv_sec += static_cast<time_t>(ns / 1'000'000'000);
  deadline.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  for (;;) {
    if (sem_clockwait(&Semaphore(storage_), CLOCK_MONOTONIC, &deadline) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace runner::platform
