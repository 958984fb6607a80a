// Whole-line writers for standard output and standard error. Each Write goes out
// at once (written and flushed) and in one piece, so a pipe or a file receives
// the same bytes, in the same order, as a terminal.
#pragma once

#include <cstdio>
#include <mutex>
#include <string_view>

#include "runner/profiles/sync.h"

namespace runner {

class Output {
 public:
  explicit Output(std::FILE* stream) : stream_(stream) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void Write(std::string_view text);
  // True once any write or flush has failed; the loss must not go unseen.
  bool failed() const;

 private:
  std::FILE* stream_;
  mutable profiles::Mutex mutex_;
  bool failed_ = false;
};

Output& StandardOutput();
Output& StandardError();

}  // namespace runner
