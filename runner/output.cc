/*
 * One lazily built writer per standard stream serialises writes, its mutex also guarding the
 * failure flag.
 */
#include "runner/output.h"

namespace runner {

void Output::Write(std::string_view text) {
  std::lock_guard lock(mutex_);
  // A short write skips the flush.
  if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size() ||
      std::fflush(stream_) != 0) {
    // Never cleared, so later successes cannot hide a loss.
    failed_ = true;
  }
}

bool Output::failed() const {
  std::lock_guard lock(mutex_);
  return failed_;
}

Output& StandardOutput() {
  static Output out(stdout);
  return out;
}

Output& StandardError() {
  static Output err(stderr);
  return err;
}

}  // namespace runner
