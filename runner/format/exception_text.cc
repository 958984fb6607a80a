#include "runner/format/exception_text.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <string_view>
#include <typeinfo>

#include "runner/cli/quote.h"

namespace runner::internal {
namespace {

void EraseAll(std::string& text, std::string_view part) {
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) {
    text.erase(at, part.size());
  }
}

// The type as its author wrote it. The standard library's versioned inner
// namespace and ABI tags ("std::__cxx11::", "[abi:cxx11]") say nothing to the
// reader; its text type is spelt as everyone writes it.
std::string TypeName(const std::type_info& type) {
  if (type == typeid(std::string)) return "std::string";
  const char* mangled = type.name();
  if (*mangled == '*') ++mangled;  // marks a name local to its file
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled != nullptr ? demangled : mangled;
  std::free(demangled);
  EraseAll(name, "__cxx11::");
  EraseAll(name, "[abi:cxx11]");
  return name;
}

void AppendQuoted(std::string& text, std::string_view message) {
  text += " (";
  text += Quote(message);
  text += ')';
}

}  // namespace

std::string CurrentExceptionText() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (type == nullptr) return "no exception";
  std::string text = TypeName(*type);
  try {
    throw;
  } catch (const std::exception& e) {
    const char* what = e.what();
    AppendQuoted(text, what != nullptr ? what : "");
  } catch (const char* message) {
    if (message != nullptr) AppendQuoted(text, message);
  } catch (const std::string& message) {
    AppendQuoted(text, message);
  } catch (...) {
  }
  return text;
}

}  // namespace runner::internal
