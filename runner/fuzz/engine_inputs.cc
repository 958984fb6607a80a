/*
 * Three separate helpers that keep no state between calls. The name comes from hashing the bytes.
 * The shrinking loop works through its two callbacks, so running candidates and keeping to a
 * budget stay with the caller. The argument builder walks the options once, working out how many
 * arguments each one spans before it copies or skips them.
 */
#include "runner/fuzz/engine_inputs.h"

#include <algorithm>
#include <array>

namespace runner::internal {

std::string StoredInputName(std::string_view bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string name(16, '0');
  // Filled from the last digit backwards, so a small hash keeps its leading zeros.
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
      // The last chunk may be cut short by the end of the input; then nothing follows it to
      // append.
      if (at + chunk < failing.size()) candidate.append(failing, at + chunk);
      if (fails(candidate)) {
        failing = std::move(candidate);  // the next chunk now starts where this one did
      } else {
        at += chunk;
      }
    }
    // After large removals the chunk can exceed what is left, and each try would only be the empty
    // input again. With chunk 25 and 3 bytes left it becomes 6, which the loop's halving turns
    // into 3.
    if (chunk > failing.size() && failing.size() > 0) chunk = failing.size() * 2;
  }
  return failing;
}

std::vector<std::string> WorkerArguments(const std::vector<std::string>& own) {
  static constexpr std::array<std::string_view, 7> kFileOptions = {
      "test.blockprofile", "test.coverprofile", "test.cpuprofile", "test.memprofile",
      "test.mutexprofile", "test.testlogfile",  "test.trace"};
  // The options that take a value only after "=": any other without one takes
  // the next argument.
  static constexpr std::array<std::string_view, 6> kOnOffOptions = {
      "test.benchmem",     "test.failfast", "test.fuzzworker",
      "test.paniconexit0", "test.short",    "test.v"};
  std::vector<std::string> args;
  if (!own.empty()) args.push_back(own[0]);
  args.push_back("-test.fuzzworker");
  std::size_t next = 1;
  while (next < own.size()) {
    const std::string_view arg = own[next];
    if (arg.size() < 2 || arg[0] != '-') break;
    const std::size_t dashes = arg[1] == '-' ? 2 : 1;
    if (arg.size() == dashes) break;
    std::string_view name = arg.substr(dashes);
    const std::size_t equals = name.find('=');
    const bool has_value = equals != std::string_view::npos;
    name = name.substr(0, equals);
    const bool takes_next = !has_value && std::find(kOnOffOptions.begin(), kOnOffOptions.end(),
                                                    name) == kOnOffOptions.end();
    // "-test.run X" spans two arguments, "-test.run=X" and "-test.v" one; a last option has no
    // next argument to take.
    const std::size_t width = takes_next && next + 1 < own.size() ? 2 : 1;
    // Skipping the full width drops a separate path along with its option; left behind, that path
    // would end the worker's options early.
    if (std::find(kFileOptions.begin(), kFileOptions.end(), name) == kFileOptions.end()) {
      args.insert(args.end(), own.begin() + static_cast<std::ptrdiff_t>(next),
                  own.begin() + static_cast<std::ptrdiff_t>(next + width));
    }
    next += width;
  }
  // With no arguments at all, next is still 1, and the min keeps the range inside the vector.
  args.insert(args.end(), own.begin() + static_cast<std::ptrdiff_t>(std::min(next, own.size())),
              own.end());
  return args;
}

}  // namespace runner::internal
