// UTF-8, the runner's text, to and from UTF-16, the text of the system's
// wide-character interface. Ill-formed input of either kind becomes U+FFFD,
// as the system's own conversion makes it, so nothing is refused or lost
// silently: a name that holds it names no file that exists.
#pragma once

#include <string>
#include <string_view>

namespace runner::platform {

std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

}  // namespace runner::platform
