// The C runtime hands main its arguments in the ANSI code page, where every
// character outside it is lost. The same runtime splits the wide command line
// by the same rules into wide arguments, which are the text the user typed.
#include <windows.h>

#include "runner/platform/process/command_line.h"
#include "runner/platform/process/wide_text_windows.h"

namespace {
struct StartupInfo {
  int new_mode;
};
}  // namespace

extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int expand_wildcards,
                              StartupInfo* info);

namespace runner::platform {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  int wide_argc = 0;
  wchar_t** wide_argv = nullptr;
  wchar_t** wide_env = nullptr;
  StartupInfo info{0};
  // No wildcard expansion, as for the narrow arguments.
  if (__wgetmainargs(&wide_argc, &wide_argv, &wide_env, 0, &info) < 0 || wide_argv == nullptr ||
      wide_argc != argc) {
    return std::vector<std::string>(argv, argv + (argc > 0 ? argc : 0));
  }
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(wide_argc));
  for (int i = 0; i < wide_argc; ++i) args.push_back(Utf8FromWide(wide_argv[i]));
  return args;
}

}  // namespace runner::platform
