#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "runner/platform/process/standard_streams.h"

namespace runner::platform {
namespace {

bool TakeUpIfClosed(int fd) {
  if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) return false;
  // open returns the lowest free descriptor, which is this one.
  const int null_fd = open("/dev/null", O_RDWR);
  if (null_fd >= 0 && null_fd != fd) {
    dup2(null_fd, fd);
    close(null_fd);
  }
  return true;
}

// A caught signal, unlike an ignored one, goes back to its default in programs
// that tests start, so they see the usual broken-pipe behaviour.
void IgnoreBrokenPipe(int) {}

}  // namespace

StandardStreamsAtStart PrepareStandardStreams() {
  StandardStreamsAtStart at_start;
  TakeUpIfClosed(STDIN_FILENO);
  at_start.output_closed = TakeUpIfClosed(STDOUT_FILENO);
  at_start.error_closed = TakeUpIfClosed(STDERR_FILENO);
  struct sigaction action = {};
  action.sa_handler = IgnoreBrokenPipe;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
  return at_start;
}

bool WriteStandardStream(std::FILE* stream, std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
         std::fflush(stream) == 0;
}

int StreamWriteError(int error) { return error; }

}  // namespace runner::platform
