// The runner's own implementation of each hook (StandardHooks(), declared in
// runner/run.h), and the part of the hooks that the run's files draw on.
#pragma once

#include "runner/files/run_files.h"
#include "runner/run.h"

namespace runner {

FileHooks FileHooksOf(const Hooks& hooks);

}  // namespace runner
