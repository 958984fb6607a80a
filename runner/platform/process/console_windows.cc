/*
 * Tells consoles from other handles by whether GetConsoleMode succeeds, and writes UTF-8 to them
 * by converting it piece by piece in a stack buffer. The answers for standard output and error are
 * kept in two atomics.
 */
#include "runner/platform/process/console_windows.h"

#include <atomic>

#include "runner/platform/process/utf16_pieces.h"

namespace runner::platform {
namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 is the console's wide text");

// Small enough for the stack that an exception filter runs on.
constexpr std::size_t kPieceUnits = 1024;

enum : int { kUnknown, kNotConsole, kConsole };
std::atomic<int> output_is_console{kUnknown};
std::atomic<int> error_is_console{kUnknown};

}  // namespace

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

bool IsConsoleStandardHandle(DWORD which) {
  std::atomic<int>& known = which == STD_ERROR_HANDLE ? error_is_console : output_is_console;
  int state = known.load(std::memory_order_relaxed);
  // Threads that find kUnknown together each do the lookup and store their own answer; no other
  // data hangs on it, so relaxed order is enough.
  if (state == kUnknown) {
    state = IsConsole(GetStdHandle(which)) ? kConsole : kNotConsole;
    known.store(state, std::memory_order_relaxed);
  }
  return state == kConsole;
}

bool WriteConsoleText(HANDLE handle, std::string_view text) {
  char16_t units[kPieceUnits];
  while (!text.empty()) {
    const Utf16Piece piece = NextUtf16Piece(text, units, kPieceUnits);
    text.remove_prefix(piece.bytes_read);
    const auto* at = reinterpret_cast<const wchar_t*>(units);
    for (DWORD left = static_cast<DWORD>(piece.units_written); left > 0;) {
      DWORD written = 0;
      // A call may take fewer units than offered, so the rest is offered again; zero taken counts
      // as a refusal, or this loop might never end.
      if (!WriteConsoleW(handle, at, left, &written, nullptr) || written == 0) return false;
      at += written;
      left -= written;
    }
  }
  return true;
}

}  // namespace runner::platform
