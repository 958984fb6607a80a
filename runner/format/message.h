// The runner's side of formatted messages (runner/format.h in the front door).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "runner/format.h"

namespace runner::internal {

// The message that `format` makes of the arguments; never throws for a bad format.
std::string FormatMessage(std::string_view format, const FormatArg* args, std::size_t count);

// Called in a handler: names what is being thrown.
std::string CurrentExceptionText();

}  // namespace runner::internal
