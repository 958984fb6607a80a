#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "runner/fuzz.h"

namespace fuzzfix {

void TestPlain(runner::TestHandle& t) { t.Logf("plain test ran"); }

// Raw bytes; an input that starts with "bad" fails. Its stored inputs are
// inputs/FuzzBytes/: one passes, one fails.
void FuzzBytes(runner::FuzzHandle& f) {
  f.AddSeed(std::string_view("ok"));
  f.AddSeed(std::string_view("fine"));
  f.Fuzz([](runner::TestHandle& t, std::span<const std::uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.starts_with("bad")) t.Failf("input %q is bad", text);
  });
}

// Typed values, logged as read: a seed written from values, and a stored
// input of one byte, whose missing bytes read as zeros.
void FuzzTyped(runner::FuzzHandle& f) {
  f.AddSeed(int16_t{-2}, true, 1.5, std::string("ab"), std::string_view("tail"));
  f.Fuzz([](runner::TestHandle& t, int16_t a, bool b, double d, const std::string& s,
            std::string_view rest) { t.Logf("a=%d b=%v d=%v s=%q rest=%q", a, b, d, s, rest); });
}

// A seed of the wrong type, a seed after the check, and a second check.
void FuzzMisused(runner::FuzzHandle& f) {
  f.AddSeed(5);
  f.Fuzz([](runner::TestHandle&, int64_t) {});  // the check
  f.AddSeed(int64_t{6});
  f.Fuzz([](runner::TestHandle&, int64_t) {});  // again
}

void FuzzNoCheck(runner::FuzzHandle& f) { f.AddSeed(std::string_view("never checked")); }

}  // namespace fuzzfix
