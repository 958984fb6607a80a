// Makes the standard streams safe to report through. A descriptor that the
// process was started without is taken up by /dev/null (or the system's
// equivalent), so the first file the run opens cannot become "standard
// output" and receive the report; and a reader that went away turns writes
// into errors instead of ending the process, so the run still finishes its
// files and can say what was lost.
#pragma once

#include <cstdio>
#include <string_view>

namespace runner::platform {

struct StandardStreamsAtStart {
  bool output_closed = false;  // standard output was not open when the process started
  bool error_closed = false;
};

// Call once, first thing, before any file is opened.
StandardStreamsAtStart PrepareStandardStreams();

// Writes all of `text` to `stream`, standard output or standard error, and
// flushes it; false when that failed, errno telling why where the C library
// sets it. To a file or a pipe the bytes go as they are; on a console the text
// goes out as characters, whatever the console's code page.
bool WriteStandardStream(std::FILE* stream, std::string_view text);

// The C library's error number for a write to a standard stream that just
// failed with `error`: where the C runtime words a reader that went away as
// something else, it becomes EPIPE, as a user knows it.
int StreamWriteError(int error);

}  // namespace runner::platform
