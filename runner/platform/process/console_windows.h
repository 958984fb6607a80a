// A console takes text as characters (UTF-16) and shows bytes through its
// code page, which is seldom UTF-8; files and pipes take the bytes as they
// are. What goes to a console is therefore written as characters.
#pragma once

#include <windows.h>

#include <string_view>

namespace runner::platform {

// Whether `handle` is a console's screen buffer. A file type check alone
// cannot tell: the null device is a character device too.
bool IsConsole(HANDLE handle);

// The same for the standard output and error handles, looked up once: they
// do not change after start-up.
bool IsConsoleStandardHandle(DWORD which);

// Writes the UTF-8 `text` to the console `handle` as characters, a piece at a
// time through fixed storage: it allocates nothing and takes no lock of the
// runner's, so the crash path may use it. Ill-formed UTF-8 shows as U+FFFD.
// False when the console refused a write.
bool WriteConsoleText(HANDLE handle, std::string_view text);

}  // namespace runner::platform
