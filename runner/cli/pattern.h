// Selection patterns: regular expressions in RE2 syntax, matched anywhere in a name.

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace runner {

// One compiled regular expression, searched for anywhere in a text ("^" and "$" anchor it).
class Regexp {
 public:
  Regexp();  // matches every text, as the empty expression does
  Regexp(Regexp&&) noexcept;
  Regexp& operator=(Regexp&&) noexcept;
  ~Regexp();

  // On failure returns "error parsing regexp: <reason>: `<offending part>`" and leaves `out`
  // alone. Also rejects what RE2 accepts beyond its documented syntax: \C and repeated group
  // names.
  static std::optional<std::string> Compile(std::string_view expression, Regexp& out);

  bool Matches(std::string_view text) const;

 private:
  std::unique_ptr<const re2::RE2> re_;
};

// Alternatives at top-level "|", each cut into levels at "/". A "|" or "/" inside square
// brackets, inside parentheses or right after a backslash does not cut. Never empty.
std::vector<std::vector<std::string_view>> SplitPattern(std::string_view pattern);

// The white space that a level of a selection pattern cannot hold: what
// RewriteLevel turns into "_".
bool IsPatternWhiteSpace(char32_t c);

// Makes a level compilable as typed on a command line: each white-space character becomes "_",
// each other non-printable character (or invalid byte) its "%q" escape.
std::string RewriteLevel(std::string_view level);

// Matching a name against one selection pattern, the run's hook (Hooks::match_name, runner/run.h):
// whether `text` matches `pattern`; for a pattern that is not valid, sets `error` to why and
// returns false.
using MatchFunction = bool (*)(std::string_view pattern, std::string_view text, std::string& error);

// The standard matcher: `pattern` is a Regexp, searched for anywhere in `text`; `error` is
// Regexp::Compile's message. Each pattern is compiled once and kept while it is in use (the few
// last ones), so a selection asks without compiling again. Safe on any thread.
bool MatchRegexp(std::string_view pattern, std::string_view text, std::string& error);

// Why `pattern` is not valid, as `match` says when asked about the name "non-empty" before any
// real name; with no matcher (a null hook) every pattern is refused with "no pattern matcher
// offered".
std::optional<std::string> CheckPattern(MatchFunction match, std::string_view pattern);

// A checked run or bench pattern. A name, cut into levels at "/", is selected when for one
// alternative every level that both have matches, as `match` says; levels beyond the shorter
// side are ignored.
class Selection {
 public:
  Selection() = default;  // selects every name, as the empty pattern does

  // `option` names the pattern's source ("-test.run", "-test.bench") in the message. Each level
  // is rewritten (RewriteLevel) and checked (CheckPattern). On failure returns "element %d of %s
  // (%q): %s", prefixed with "alternation %d of " when the pattern has more than one
  // alternative, and leaves `out` alone.
  static std::optional<std::string> Compile(std::string_view pattern, std::string_view option,
                                            Selection& out, MatchFunction match = &MatchRegexp);

  bool Selects(std::string_view name) const;

 private:
  MatchFunction match_ = nullptr;
  std::vector<std::vector<std::string>> alternatives_;  // rewritten levels
};

// A run or bench pattern as a run holds it: checked, or the complaint that it
// is not valid, which the run makes only when the pattern's phase begins.
struct PlannedSelection {
  Selection selection;
  std::optional<std::string> complaint;  // "testing: invalid regexp for ..."
};
PlannedSelection PlanSelection(std::string_view pattern, std::string_view option,
                               MatchFunction match = &MatchRegexp);

}  // namespace runner
