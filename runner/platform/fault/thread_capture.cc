// What every system's capture of the registered threads shares.
#include "runner/platform/fault/thread_capture.h"

#include <cstring>

namespace runner::platform::thread_capture {

void CopyThreadName(char* out, const char* name) {
  // Longer names are cut to leave room for the terminator, and strnlen reads no further than that.
  const std::size_t n = strnlen(name, kThreadNameSize - 1);
  std::memcpy(out, name, n);
  out[n] = '\0';
}

void CaptureCallingThread(CapturedThread& c, const char* name) {
  c = CapturedThread{};
  CopyThreadName(c.name, name);
  uintptr_t pcs[kMaxCapturedFrames];
  // One frame more than fits is requested: a depth of kMaxStackFrames + 1 proves the stack goes
  // deeper, and the extra is dropped.
  const int depth = CaptureStack(pcs, kMaxStackFrames + 1);
  c.truncated = depth > kMaxStackFrames;
  c.depth = std::min(depth, kMaxStackFrames);
  std::memcpy(c.pcs, pcs, sizeof(uintptr_t) * static_cast<std::size_t>(c.depth));
  c.captured = true;
}

}  // namespace runner::platform::thread_capture
