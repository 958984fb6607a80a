#include <windows.h>

#include "runner/platform/process/wide_text_windows.h"
#include "runner/platform/sampling/process_image.h"

namespace runner::platform {

// The readers' map is the Linux listing; a Windows profile goes without one
// and is read with symbols from the executable alone.
std::string MemoryMapText() { return {}; }

std::string ProcessName() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::string name = Utf8FromWide(std::wstring_view(path, n < MAX_PATH ? n : 0));
  if (std::size_t slash = name.find_last_of("\\/"); slash != std::string::npos)
    name.erase(0, slash + 1);
  return name;
}

int64_t ProcessId() { return static_cast<int64_t>(GetCurrentProcessId()); }

}  // namespace runner::platform
