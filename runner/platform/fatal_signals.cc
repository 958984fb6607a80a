// The parts of fatal-error handling that read the same on every system.
#include "runner/platform/fatal_signals.h"

#include "runner/platform/symbol_names.h"

namespace runner::platform {

std::vector<StackFrame> AbortFrames(const AbortEvent& event) {
  std::vector<StackFrame> frames = SymbolizeStack(event.stack);
  if (event.uncaught_exception) DropExceptionMachinery(frames);
  return frames;
}

}  // namespace runner::platform
