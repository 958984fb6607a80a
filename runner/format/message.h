// The engine behind runner/format.h: printf's conversions through the text
// library, and the runner's own "%v" and "%q" (what each prints, and what a
// bad format gives, is written down in runner/format.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "runner/format.h"

namespace runner::internal {

// Gathers what a printer writes into a text.
class StringSink final : public FormatSink {
 public:
  explicit StringSink(std::string& text) : text_(text) {}
  void Append(std::string_view text) override { text_.append(text); }

 private:
  std::string& text_;
};

// The message that `format` makes of the `count` arguments at `args`, as a
// new text (FormatMessageTo writes the same to a sink).
std::string MessageText(std::string_view format, const FormatArg* args, std::size_t count);

// The message of a call's own arguments: Formatted("got %q", name).
template <typename... Args>
std::string Formatted(std::string_view format, const Args&... args) {
  const FormatArg list[sizeof...(Args) + 1] = {FormatArg(args)..., FormatArg(0)};
  return MessageText(format, list, sizeof...(Args));
}

}  // namespace runner::internal
