/*
 * Takes the process's memory map, name and id from the kernel and the C library.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "runner/platform/sampling/process_image.h"

namespace runner::platform {
namespace {

std::string ReadWhole(const char* path) {
  std::string text;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[8192];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // End of file and a read error both end the loop, so a failure part-way returns the text read
    // so far.
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return text;
}

}  // namespace

// The kernel's own listing is the format the readers expect.
std::string MemoryMapText() { return ReadWhole("/proc/self/maps"); }

std::string ProcessName() { return program_invocation_short_name; }

int64_t ProcessId() { return static_cast<int64_t>(getpid()); }

}  // namespace runner::platform
