#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runner/platform/process/output_capture.h"

namespace runner::platform {
namespace {

std::atomic<int> set_aside{-1};

// The standard streams write through C's stdout while they are synchronised
// with it, as they are unless a program asks otherwise, so flushing stdout
// flushes them too. Naming std::cout here would bring the streams' start-up
// (a locale and its facets) into every run of every executable.
void FlushStreams() { std::fflush(stdout); }

std::string ErrorText(int error) { return std::strerror(error); }

}  // namespace

int OutputSetAside() { return set_aside.load(std::memory_order_acquire); }

OutputCapture::~OutputCapture() { Stop(); }

std::optional<std::string> OutputCapture::Start() {
  if (file_ >= 0) return "a capture is on already";
  FlushStreams();
  // Unnamed and gone with its last descriptor, wherever the run ends.
  std::FILE* const temp = std::tmpfile();
  if (temp == nullptr) return ErrorText(errno);
  const int file = fcntl(fileno(temp), F_DUPFD_CLOEXEC, 3);
  const int error = errno;
  std::fclose(temp);
  if (file < 0) return ErrorText(error);
  const int saved = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved < 0) {
    const int dup_error = errno;
    close(file);
    return ErrorText(dup_error);
  }
  // Set aside before the switch, so that no report line can reach the file.
  set_aside.store(saved, std::memory_order_release);
  if (dup2(file, STDOUT_FILENO) < 0) {
    const int dup_error = errno;
    set_aside.store(-1, std::memory_order_release);
    close(saved);
    close(file);
    return ErrorText(dup_error);
  }
  saved_ = saved;
  file_ = file;
  return std::nullopt;
}

std::string OutputCapture::Stop() {
  if (file_ < 0) return {};
  FlushStreams();
  while (dup2(saved_, STDOUT_FILENO) < 0 && errno == EINTR) {
  }
  set_aside.store(-1, std::memory_order_release);
  close(saved_);
  saved_ = -1;
  std::string text;
  char buffer[16384];
  off_t at = 0;
  for (;;) {
    const ssize_t n = pread(file_, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
  close(file_);
  file_ = -1;
  return text;
}

}  // namespace runner::platform
