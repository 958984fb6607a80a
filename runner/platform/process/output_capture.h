// Capturing what the process writes to its standard output while one routine
// runs, whichever way it writes: C stdio, iostreams or the descriptor itself.
// Descriptor 1 is pointed at a temporary file and put back afterwards, so
// output of any size is kept without a reader keeping pace, and a process the
// routine started that still holds the descriptor cannot hold the run up.
// Only one capture is on at a time.
#pragma once

#include <optional>
#include <string>

namespace runner::platform {

class OutputCapture {
 public:
  OutputCapture() = default;
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;
  // A capture still on is stopped and its text dropped.
  ~OutputCapture();

  // Writes out what C stdio and iostreams hold, then sends standard output to
  // a temporary file. Why it could not, when it could not; standard output is
  // unchanged then.
  std::optional<std::string> Start();
  // Writes out what they hold again, puts standard output back, and returns
  // everything written meanwhile. Empty when the capture is not on.
  std::string Stop();

 private:
  int saved_ = -1;  // the descriptor standard output had before
  int file_ = -1;   // the temporary file's
};

// While a capture is on, the descriptor that standard output had before it,
// where the report's own raw writes (a crash report, say) still belong; -1
// otherwise. Safe in a signal handler.
int OutputSetAside();

}  // namespace runner::platform
