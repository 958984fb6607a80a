/*
 * Fills the run's hook table with the runner's own functions, and narrows such a table to the
 * profile and test log hooks that the run's files draw on.
 */
#include "runner/run/standard_hooks.h"

#include "runner/cli/pattern.h"
#include "runner/files/cpu_profile.h"
#include "runner/files/test_log.h"
#include "runner/platform/process/exit_guard.h"
#include "runner/registry.h"
#include "runner/run.h"

namespace runner {

Hooks StandardHooks() {
  Hooks hooks;
  hooks.match_name = &MatchRegexp;
  hooks.package_path = &PackagePath;
  hooks.start_cpu_profile = &profiles::StartCpuProfile;
  hooks.stop_cpu_profile = &profiles::StopCpuProfile;
  hooks.start_test_log = &profiles::StartTestLog;
  hooks.stop_test_log = &profiles::StopTestLog;
  hooks.profile_text = &StandardProfileText;
  hooks.set_exit_zero_guard = &platform::SetExitZeroGuard;
  return hooks;
}

FileHooks FileHooksOf(const Hooks& hooks) {
  // Filled by position, so this order has to stay that of the fields of FileHooks.
  return {hooks.start_cpu_profile, hooks.stop_cpu_profile, hooks.start_test_log,
          hooks.stop_test_log, hooks.profile_text};
}

}  // namespace runner
