// The text that names an exception in a message.
#pragma once

#include <string>

namespace runner::internal {

// What is being thrown, to be called inside a catch block: its type's name
// and, for a std::exception, its what() quoted as "%q" quotes it:
// `std::out_of_range ("vector::at")`. A thrown C string or std::string is
// quoted the same way; any other type is its name alone (`int` for
// `throw 42`). Outside a catch block, "no exception".
std::string CurrentExceptionText();

}  // namespace runner::internal
