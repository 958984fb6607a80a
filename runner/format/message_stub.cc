// TEMPORARY until the engine lands.
#include <cxxabi.h>
#include <fmt/args.h>
#include <fmt/printf.h>

#include <exception>
#include <typeinfo>

#include "runner/format/message.h"

namespace runner::internal {

namespace {
// Collects a custom printer's output so that it can be passed on as one string argument.
struct StringSink : FormatSink {
  std::string text;
  void Append(std::string_view t) override { text += t; }
};
}  // namespace

std::string FormatMessage(std::string_view format, const FormatArg* args, std::size_t count) {
  // A copy is edited, so the error text below can still show the format as the caller wrote it.
  std::string fmt_text(format);
  // Each replacement keeps the length, so "got %v" becomes "got %s" and the next search, from the
  // same position, moves past it.
  for (std::size_t pos = 0; (pos = fmt_text.find("%v", pos)) != std::string::npos;) {
    fmt_text[pos + 1] = 's';
  }
  for (std::size_t pos = 0; (pos = fmt_text.find("%q", pos)) != std::string::npos;) {
    fmt_text[pos + 1] = 's';
  }
  fmt::dynamic_format_arg_store<fmt::printf_context> store;
  for (std::size_t i = 0; i < count; ++i) {
    const FormatArg& a = args[i];
    switch (a.kind()) {
      case FormatArg::Kind::kSigned:
        store.push_back(a.i);
        break;
      case FormatArg::Kind::kUnsigned:
        store.push_back(a.u);
        break;
      case FormatArg::Kind::kBool:
        store.push_back(a.u != 0);
        break;
      case FormatArg::Kind::kChar:
        store.push_back(static_cast<char>(a.i));
        break;
      case FormatArg::Kind::kDouble:
        store.push_back(a.d);
        break;
      case FormatArg::Kind::kLongDouble:
        store.push_back(*a.ld);
        break;
      case FormatArg::Kind::kCString:
        // A std::string cannot be built from a null pointer, so null becomes the text "(null)".
        store.push_back(std::string(a.cs ? a.cs : "(null)"));
        break;
      case FormatArg::Kind::kString:
        store.push_back(std::string(a.s.data, a.s.size));
        break;
      case FormatArg::Kind::kPointer:
        store.push_back(a.p);
        break;
      case FormatArg::Kind::kDuration:
        // The raw count with its unit: 1500 gives "1500ns".
        store.push_back(std::to_string(a.i) + "ns");
        break;
      case FormatArg::Kind::kCustom: {
        StringSink sink;
        a.custom.print(a.custom.object, sink);
        // The store keeps its own copy of the string, which must outlast this case's local sink.
        store.push_back(sink.text);
        break;
      }
    }
  }
  // A format that fmt rejects by throwing becomes part of the message instead of escaping to the
  // caller.
  try {
    return fmt::vsprintf(fmt::string_view(fmt_text), store);
  } catch (const std::exception& e) {
    return std::string(format) + " (bad format: " + e.what() + ")";
  }
}

void FormatMessageTo(FormatSink& sink, std::string_view format, const FormatArg* args,
                     std::size_t count) {
  sink.Append(FormatMessage(format, args, count));
}

std::string CurrentExceptionText() {
  std::type_info* type = abi::__cxa_current_exception_type();
  // Returning here also protects the rethrow below: a bare throw with no exception being handled
  // ends the process.
  if (type == nullptr) return "nothing";
  int status = 0;
  char* name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
  std::string text = status == 0 && name ? name : type->name();
  // The demangled name is malloc'd and already copied into the text; after a failed demangling
  // this frees null, which does nothing.
  std::free(name);
  try {
    // Rethrowing lets the handlers pick by type: a std::exception adds its what(), anything else
    // leaves the type name alone.
    throw;
  } catch (const std::exception& e) {
    text += " (\"" + std::string(e.what()) + "\")";
  } catch (...) {
  }
  return text;
}

}  // namespace runner::internal
