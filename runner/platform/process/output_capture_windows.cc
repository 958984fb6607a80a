#include <fcntl.h>
#include <io.h>
#include <windows.h>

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

// Code that writes to the system's standard output handle rather than to
// descriptor 1 follows the descriptor too.
void PointStandardHandleAtDescriptor() {
  SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(1)));
}

// A file in the temporary directory that the system removes once its last
// handle is closed, however the run ends.
int OpenTemporaryFile(std::string& error) {
  wchar_t dir[MAX_PATH + 1];
  wchar_t path[MAX_PATH + 1];
  const DWORD dir_size = GetTempPathW(MAX_PATH + 1, dir);
  if (dir_size == 0 || dir_size > MAX_PATH || GetTempFileNameW(dir, L"out", 0, path) == 0) {
    error =
        "no temporary file could be named (system error " + std::to_string(GetLastError()) + ")";
    return -1;
  }
  const HANDLE handle = CreateFileW(
      path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = "the temporary file could not be made (system error " + std::to_string(GetLastError()) +
            ")";
    DeleteFileW(path);
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    error = std::strerror(errno);
    CloseHandle(handle);
  }
  return fd;
}

}  // namespace

int OutputSetAside() { return set_aside.load(std::memory_order_acquire); }

OutputCapture::~OutputCapture() { Stop(); }

std::optional<std::string> OutputCapture::Start() {
  if (file_ >= 0) return "a capture is on already";
  FlushStreams();
  std::string error;
  const int file = OpenTemporaryFile(error);
  if (file < 0) return error;
  const int saved = _dup(1);
  if (saved < 0) {
    error = std::strerror(errno);
    _close(file);
    return error;
  }
  set_aside.store(saved, std::memory_order_release);
  if (_dup2(file, 1) < 0) {
    error = std::strerror(errno);
    set_aside.store(-1, std::memory_order_release);
    _close(saved);
    _close(file);
    return error;
  }
  PointStandardHandleAtDescriptor();
  saved_ = saved;
  file_ = file;
  return std::nullopt;
}

std::string OutputCapture::Stop() {
  if (file_ < 0) return {};
  FlushStreams();
  _dup2(saved_, 1);
  PointStandardHandleAtDescriptor();
  set_aside.store(-1, std::memory_order_release);
  _close(saved_);
  saved_ = -1;
  std::string text;
  if (_lseeki64(file_, 0, SEEK_SET) == 0) {
    char buffer[16384];
    for (;;) {
      const int n = _read(file_, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
  }
  _close(file_);
  file_ = -1;
  return text;
}

}  // namespace runner::platform
