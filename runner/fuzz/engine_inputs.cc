#include "runner/fuzz/engine_inputs.h"

namespace runner::internal {

std::string StoredInputName(std::string_view bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string name(16, '0');
  for (int i = 15; i >= 0; --i) {
    name[static_cast<std::size_t>(i)] = kDigits[hash & 0xf];
    hash >>= 4;
  }
  return name;
}

std::string MinimizeInput(std::string failing, const std::function<bool(const std::string&)>& fails,
                          const std::function<bool()>& go_on) {
  // Whole chunks first: a large input loses most of its bytes in a few tries,
  // and single bytes are tried last, once little is left.
  for (std::size_t chunk = failing.size(); chunk >= 1; chunk /= 2) {
    std::size_t at = 0;
    while (at < failing.size()) {
      if (!go_on()) return failing;
      std::string candidate = failing.substr(0, at);
      if (at + chunk < failing.size()) candidate.append(failing, at + chunk);
      if (fails(candidate)) {
        failing = std::move(candidate);  // the next chunk now starts where this one did
      } else {
        at += chunk;
      }
    }
    if (chunk > failing.size() && failing.size() > 0) chunk = failing.size() * 2;
  }
  return failing;
}

}  // namespace runner::internal
