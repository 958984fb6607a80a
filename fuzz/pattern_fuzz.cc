// Selection patterns. The input is a pattern, optionally followed by a NUL and a
// name to match. The cutter must cut without losing a byte, the rewriter must
// leave nothing unprintable, a compiled selection must select a name's parent
// whenever it selects the name, and a failed compile must leave the old
// selection in place. The compiler's own refusals are held against RE2.
#include <re2/re2.h>

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "fuzz/property.h"
#include "runner/cli/pattern.h"
#include "runner/cli/quote.h"

namespace {

using fuzz::Require;
using runner::Regexp;
using runner::Selection;

void RequireCutIsExact(std::string_view pattern) {
  const auto alternatives = runner::SplitPattern(pattern);
  Require(!alternatives.empty(), "at least one alternative");
  std::string joined;
  for (size_t a = 0; a < alternatives.size(); ++a) {
    Require(!alternatives[a].empty(), "at least one level in each alternative");
    if (a > 0) joined += '|';
    for (size_t l = 0; l < alternatives[a].size(); ++l) {
      if (l > 0) joined += '/';
      joined += alternatives[a][l];
    }
  }
  Require(joined == pattern, "the pieces put back together give the pattern");
}

void RequireRewriteLeavesOnlyPrintables(std::string_view level) {
  const std::string rewritten = runner::RewriteLevel(level);
  bool unchanged = true;
  for (std::string_view rest = level; !rest.empty();) {
    const runner::Rune rune = runner::DecodeRune(rest);
    unchanged &= rune.valid && rune.code != U' ' && runner::IsPrintable(rune.code);
    rest.remove_prefix(rune.bytes.size());
  }
  for (std::string_view rest = rewritten; !rest.empty();) {
    const runner::Rune rune = runner::DecodeRune(rest);
    Require(rune.valid && rune.code != U' ' && runner::IsPrintable(rune.code),
            "a rewritten level holds printable runes and no blank");
    rest.remove_prefix(rune.bytes.size());
  }
  if (unchanged) Require(rewritten == level, "a level of printable runes is kept as typed");
}

// RE2 accepts a few expressions beyond its documented syntax that ours refuses;
// every other verdict must be RE2's.
void RequireCompileAgreesWithRe2(std::string_view expression, std::string_view name) {
  RE2::Options options;
  options.set_log_errors(false);
  const RE2 re2(re2::StringPiece(expression.data(), expression.size()), options);
  Regexp ours;
  const auto error = Regexp::Compile(expression, ours);
  if (error) Require(error->starts_with("error parsing regexp: "), "the compiler's wording");
  if (!error) {
    const re2::StringPiece text(name.data(), name.size());
    Require(ours.Matches(name) == RE2::PartialMatch(text, re2), "a match anywhere, as RE2's");
  }
  if (!re2.ok()) {
    Require(error.has_value(), "what RE2 refuses is refused");
    return;
  }
  std::set<std::string> names;
  bool repeated_name = false;
  for (const auto& [index, name] : re2.CapturingGroupNames()) {
    repeated_name |= !names.insert(name).second;
  }
  if (repeated_name) {
    Require(error.has_value() && error->find("invalid named capture group") != std::string::npos,
            "a group name used twice is refused");
  } else if (error) {
    Require(*error == "error parsing regexp: invalid escape sequence: `\\C`",
            "beyond a repeated name, only \\C is refused over RE2");
  }
}

// Levels beyond the shorter side are ignored, so cutting levels off a selected
// name ("A/B/C" to "A/B" and "A") must keep it selected.
void RequireParentsSelected(const Selection& selection, std::string_view name) {
  if (!selection.Selects(name)) return;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '/') {
      Require(selection.Selects(name.substr(0, i)), "a selected name's parent is selected");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = fuzz::AsText(data, size);
  const size_t nul = input.find('\0');
  const std::string_view pattern = input.substr(0, nul);
  const std::string_view name =
      nul == std::string_view::npos ? "TestAdd/sub/case" : input.substr(nul + 1);

  RequireCutIsExact(pattern);
  for (const auto& alternative : runner::SplitPattern(pattern)) {
    for (std::string_view level : alternative) RequireRewriteLeavesOnlyPrintables(level);
  }
  if (!fuzz::CheapToCompile(pattern)) return 0;
  RequireCompileAgreesWithRe2(pattern, name);

  Selection selection;
  Require(!Selection::Compile("^Kept$", "-test.run", selection), "the sentinel compiles");
  if (const auto error = Selection::Compile(pattern, "-test.bench", selection)) {
    const bool alternatives = runner::SplitPattern(pattern).size() > 1;
    Require(error->starts_with(alternatives ? "alternation " : "element "),
            "the message names the alternation only when there are several");
    Require(error->find(" of -test.bench (") != std::string::npos, "the message names the option");
    Require(selection.Selects("Kept") && !selection.Selects("TestAdd"),
            "a failed compile leaves the selection as it was");
    return 0;
  }
  RequireParentsSelected(selection, name);
  return 0;
}
