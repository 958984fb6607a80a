/*
 * Turns symbols and the exception being handled into report text, and trims traces to where the
 * throw began. Symbol and type names both go through Demangle, which hands back its input when
 * demangling fails. DropExceptionMachinery matches on the function names stored in the frames, so
 * those must be filled in first.
 */
#include "runner/platform/fault/symbol_names.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <string_view>
#include <typeinfo>

namespace runner::platform {
namespace {

// Type names in type_info carry no "_Z" prefix, yet demangle the same way.
std::string Demangle(const char* mangled) {
  int status = 0;
  char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  if (status != 0 || plain == nullptr) return mangled;
  std::string result(plain);
  // __cxa_demangle allocates its result with malloc, hence free once it is copied.
  std::free(plain);
  return result;
}

bool IsExceptionMachinery(std::string_view function) {
  static constexpr std::string_view kNames[] = {
      "__cxa_throw",    "__cxa_rethrow",        "std::rethrow_exception", "__cxxabiv1::__terminate",
      "std::terminate", "__cxa_call_terminate", "_Unwind_RaiseException"};
  for (std::string_view name : kNames) {
    if (function.find(name) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

std::string DemangleSymbol(const char* name) {
  if (name == nullptr) return {};
  if (name[0] == '_' && name[1] == 'Z') return Demangle(name);
  std::string result(name);
  // A leading '@' is kept, as cutting there would leave an empty name.
  if (std::size_t at = result.find('@'); at != std::string::npos && at > 0) result.resize(at);
  return result;
}

std::string DescribeCurrentExceptionType() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (type == nullptr) return "std::terminate called without an active exception";
  return "uncaught exception of type " + Demangle(type->name());
}

std::string DescribeCurrentException() {
  // With no exception active, the bare throw below would itself call std::terminate.
  if (abi::__cxa_current_exception_type() == nullptr) return DescribeCurrentExceptionType();
  std::string text = DescribeCurrentExceptionType();
  try {
    // Rethrowing gives typed access; anything not derived from std::exception reaches the outer
    // catch and keeps the type-only text.
    throw;
  } catch (const std::exception& e) {
    try {
      const char* what = e.what();
      text += ": ";
      text += what;
    } catch (...) {
      text += kUnreadableDescription;
    }
  } catch (...) {
  }
  return text;
}

void DropExceptionMachinery(std::vector<StackFrame>& frames) {
  std::size_t first_kept = 0;
  // Runs on to the last match: with matches at 0 and 2, first_kept ends at 3.
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (IsExceptionMachinery(frames[i].function)) first_kept = i + 1;
  }
  frames.erase(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(first_kept));
}

}  // namespace runner::platform
