#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>

#include "runner/platform/process/console_windows.h"
#include "runner/platform/process/standard_streams.h"

namespace runner::platform {
namespace {

// A console program started without a standard handle has no descriptor
// behind it; the null device stands in, as on Linux. Windows has no
// broken-pipe signal: a write to a closed pipe already fails with an error.
bool TakeUpIfClosed(int fd) {
  if (_get_osfhandle(fd) != -1 && _get_osfhandle(fd) != -2) return false;
  const int null_fd = _open("NUL", _O_RDWR | _O_BINARY);
  if (null_fd >= 0 && null_fd != fd) {
    _dup2(null_fd, fd);
    _close(null_fd);
  }
  return true;
}

}  // namespace

StandardStreamsAtStart PrepareStandardStreams() {
  StandardStreamsAtStart at_start;
  TakeUpIfClosed(0);
  at_start.output_closed = TakeUpIfClosed(1);
  at_start.error_closed = TakeUpIfClosed(2);
  return at_start;
}

bool WriteStandardStream(std::FILE* stream, std::string_view text) {
  const int fd = _fileno(stream);
  const DWORD which = fd == 1 ? STD_OUTPUT_HANDLE : fd == 2 ? STD_ERROR_HANDLE : 0;
  if (which == 0 || !IsConsoleStandardHandle(which)) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
           std::fflush(stream) == 0;
  }
  // Whatever the stream still holds goes first, as bytes, to keep the order.
  if (std::fflush(stream) != 0) return false;
  if (WriteConsoleText(GetStdHandle(which), text)) return true;
  errno = EIO;
  return false;
}

// A pipe whose reader is gone fails a write with one of these, which the C
// runtime records as EINVAL.
int StreamWriteError(int error) {
  switch (GetLastError()) {
    case ERROR_NO_DATA:
    case ERROR_BROKEN_PIPE:
    case ERROR_PIPE_NOT_CONNECTED:
      return EPIPE;
    default:
      return error;
  }
}

}  // namespace runner::platform
