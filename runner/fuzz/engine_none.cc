// A build without the fuzzing engine: fuzz targets still run as tests (their
// seeds and stored inputs), and -test.fuzz is refused by the run with a
// complaint that says how to get a build that has it.
#include <cstdlib>

#include "runner/fuzz/engine.h"

namespace runner::internal {

bool FuzzEngineAvailable() { return false; }

int RunFuzzEngine(const FuzzTargetForEngine&, const FuzzEngineSettings&) {
  // The run asks FuzzEngineAvailable first and never gets here.
  std::abort();
}

}  // namespace runner::internal
