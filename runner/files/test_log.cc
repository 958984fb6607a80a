/*
 * Writes a header and an end line to a borrowed stream, keeping the first error for the stop to
 * return.
 */
#include "runner/files/test_log.h"

#include <cerrno>

namespace runner::profiles {
namespace {

std::FILE* stream = nullptr;
int first_error = 0;

void Note(bool ok) {
  // Callers zero errno first, so no stale value is kept; EIO keeps a failure from reading as 0.
  if (!ok && first_error == 0) first_error = errno != 0 ? errno : EIO;
}

void Write(std::string_view bytes) {
  errno = 0;
  Note(std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size());
}

void Flush() {
  errno = 0;
  Note(std::fflush(stream) == 0);
}

}  // namespace

void StartTestLog(std::FILE* log) {
  stream = log;
  first_error = 0;
  Write(kTestLogHeader);
  Flush();
}

int StopTestLog() {
  if (stream == nullptr) return 0;
  Write(kTestLogEnd);
  Flush();
  // A second stop then returns 0 without writing.
  stream = nullptr;
  return first_error;
}

}  // namespace runner::profiles
