#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "runner/platform/process/console_windows.h"
#include "runner/platform/process/output_capture.h"
#include "runner/platform/process/raw_io.h"

namespace runner::platform {
namespace {

// How long writing out what stdio holds may take before a report goes without
// it: a thread stopped while holding a stream's lock would hold it forever.
constexpr DWORD kFlushPatienceMs = 200;

HANDLE& Event(unsigned char* storage) { return *std::launder(reinterpret_cast<HANDLE*>(storage)); }

}  // namespace

void WriteRaw(RawStream stream, std::string_view text) {
  const DWORD which = stream == RawStream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
  // While an example's output is captured, the report goes where standard
  // output went before, never into the capture.
  const int set_aside = stream == RawStream::kOutput ? OutputSetAside() : -1;
  HANDLE handle =
      set_aside >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(set_aside)) : GetStdHandle(which);
  if (IsConsoleStandardHandle(which)) {
    WriteConsoleText(handle, text);
    return;
  }
  const char* data = text.data();
  std::size_t size = text.size();
  while (size > 0) {
    DWORD written = 0;
    const DWORD chunk = size > 65536 ? 65536 : static_cast<DWORD>(size);
    if (!WriteFile(handle, data, chunk, &written, nullptr) || written == 0) return;
    data += written;
    size -= written;
  }
}

// The C runtime has no try-lock for a stream, so a helper thread does the
// flush and is given up on when it takes too long.
void FlushStandardStreamsIfFree() {
  HANDLE flusher = CreateThread(
      nullptr, 0,
      [](void*) -> DWORD {
        std::fflush(stdout);
        std::fflush(stderr);
        return 0;
      },
      nullptr, 0, nullptr);
  if (flusher == nullptr) return;
  WaitForSingleObject(flusher, kFlushPatienceMs);
  CloseHandle(flusher);
}

void WriteStandardOutput(std::string_view text) {
  FlushStandardStreamsIfFree();
  WriteRaw(RawStream::kOutput, text);
}

// A pipe on Windows has no readiness to ask; the lines go out as on Linux
// with a reader that drains.
bool WriteStandardOutputWithin(std::string_view text, int) {
  WriteStandardOutput(text);
  return true;
}

void WriteStandardError(std::string_view text) {
  FlushStandardStreamsIfFree();
  WriteRaw(RawStream::kError, text);
}

void EndProcessNow(int status) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  for (;;) Sleep(INFINITE);
}

void ParkForever() {
  for (;;) Sleep(INFINITE);
}

void CallAfterSeconds(unsigned, void (*)()) {}

void SleepMilliseconds(int ms) { Sleep(static_cast<DWORD>(ms)); }

uint64_t CurrentThreadId() { return static_cast<uint64_t>(GetCurrentThreadId()); }

Wakeup::Wakeup() { Event(storage_) = CreateEventW(nullptr, FALSE, FALSE, nullptr); }

void Wakeup::Post() { SetEvent(Event(storage_)); }

void Wakeup::Wait() { WaitForSingleObject(Event(storage_), INFINITE); }

bool Wakeup::WaitFor(int ms) {
  return WaitForSingleObject(Event(storage_), static_cast<DWORD>(ms)) == WAIT_OBJECT_0;
}

}  // namespace runner::platform
