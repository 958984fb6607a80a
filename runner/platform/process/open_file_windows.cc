#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>

#include "runner/platform/process/open_file.h"
#include "runner/platform/process/wide_text_windows.h"

namespace runner::platform {

// The flags fopen uses for "wb", plus _O_NOINHERIT: the descriptor-level flag
// rather than fopen's "N" letter, which older C runtimes may not accept.
std::FILE* CreateOutputFile(const std::string& path) {
  // The name is UTF-8; the wide interface takes every character it holds.
  const int fd =
      _wopen(WideFromUtf8(path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
             _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  std::FILE* stream = _fdopen(fd, "wb");
  if (stream == nullptr) {
    const int error = errno;
    _close(fd);
    errno = error;
  }
  return stream;
}

}  // namespace runner::platform
