// Creating the files a run writes. They are not handed down to the processes
// that the code under test starts: a child that outlives the run would
// otherwise keep the file open, and could write into it or, on Windows, stop
// it from being replaced.
#pragma once

#include <cstdio>
#include <string>

namespace runner::platform {

// Creates `path` afresh (an existing file is truncated) for writing bytes
// exactly as given, closed to child processes. Returns nullptr with errno set
// when it cannot.
std::FILE* CreateOutputFile(const std::string& path);

}  // namespace runner::platform
