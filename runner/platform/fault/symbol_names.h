// Names in stack traces and crash reports that read the same on every system
// built with this compiler: demangled symbols, the description of an uncaught
// exception, and where a trace of one begins.
#pragma once

#include <string>
#include <vector>

#include "runner/platform/fault/stack_trace.h"

namespace runner::platform {

// A symbol as a reader wants it: demangled when it is a mangled name, without
// a symbol version ("clock_nanosleep@GLIBC_2.2.5" reads "clock_nanosleep").
std::string DemangleSymbol(const char* name);

// "uncaught exception of type T: what()" for the exception being handled, or
// the text for std::terminate called without one. Call from a terminate handler.
std::string DescribeCurrentException();

// The same without what(), which is the exception's own code and may fail:
// "uncaught exception of type T".
std::string DescribeCurrentExceptionType();

// Follows the type when what() failed: it threw, which from a function that
// must not throw ends in std::terminate again.
inline constexpr char kUnreadableDescription[] = " (its description could not be read)";

// Drops the frames of the exception machinery (the terminate handler, the
// throw), so that a trace of an uncaught exception starts at the throw site.
void DropExceptionMachinery(std::vector<StackFrame>& frames);

}  // namespace runner::platform
