#include "runner/cli/pattern.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <mutex>

#include "runner/cli/quote.h"
#include "runner/report/complaints.h"

namespace runner {
namespace {

// The index of the "]" that closes the character class opening at `open`, or text.size() when
// it is not closed. A "]" right after "[" or "[^" is a member, "\" escapes the next byte, and a
// "[:name:]" inside runs to its ":]".
size_t ClassEnd(std::string_view text, size_t open) {
  size_t i = open + 1;
  if (i < text.size() && text[i] == '^') ++i;
  if (i < text.size() && text[i] == ']') ++i;
  while (i < text.size() && text[i] != ']') {
    if (text[i] == '\\') {
      i += 2;
    } else if (text.substr(i, 2) == "[:") {
      const size_t close = text.find(":]", i + 2);
      i = close == std::string_view::npos ? i + 1 : close + 2;
    } else {
      ++i;
    }
  }
  return std::min(i, text.size());
}

std::string CompileError(std::string_view reason, std::string_view part) {
  return fmt::format("error parsing regexp: {}: `{}`", reason, part);
}

// The compiler's error codes, in the words our messages use.
struct ErrorReason {
  RE2::ErrorCode code;
  std::string_view reason;
};

constexpr ErrorReason kErrorReasons[] = {
    {RE2::ErrorBadEscape, "invalid escape sequence"},
    {RE2::ErrorBadCharClass, "invalid character class"},
    {RE2::ErrorBadCharRange, "invalid character class range"},
    {RE2::ErrorMissingBracket, "missing closing ]"},
    {RE2::ErrorMissingParen, "missing closing )"},
    {RE2::ErrorUnexpectedParen, "unexpected )"},
    {RE2::ErrorTrailingBackslash, "trailing backslash at end of expression"},
    {RE2::ErrorRepeatArgument, "missing argument to repetition operator"},
    {RE2::ErrorRepeatSize, "invalid repeat count"},
    {RE2::ErrorRepeatOp, "invalid nested repetition operator"},
    {RE2::ErrorBadPerlOp, "invalid or unsupported Perl syntax"},
    {RE2::ErrorBadUTF8, "invalid UTF-8"},
    {RE2::ErrorBadNamedCapture, "invalid named capture group"},
    {RE2::ErrorPatternTooLarge, "expression too large"},
};

std::string_view ReasonFor(RE2::ErrorCode code) {
  for (const ErrorReason& row : kErrorReasons) {
    if (row.code == code) return row.reason;
  }
  return "internal error";
}

// RE2 leaves the offending part empty for some errors; point at something useful instead.
std::string_view OffendingPart(const RE2& re, std::string_view expression) {
  switch (re.error_code()) {
    case RE2::ErrorBadUTF8: {
      std::string_view rest = expression;
      while (!rest.empty() && DecodeRune(rest).valid)
        rest.remove_prefix(DecodeRune(rest).bytes.size());
      return rest;
    }
    case RE2::ErrorPatternTooLarge:
      return expression;
    default:
      return re.error_arg();
  }
}

// What RE2 accepts although its documented syntax does not: \C, which matches one byte and so can
// cut a character in two, and a group name used twice. Runs on expressions RE2 has parsed.
std::optional<std::string> BeyondDocumentedSyntax(std::string_view expression) {
  std::vector<std::string_view> names;
  for (size_t i = 0; i < expression.size(); ++i) {
    if (expression[i] == '\\' && i + 1 < expression.size()) {
      const char escaped = expression[i + 1];
      if (escaped == 'C') return CompileError("invalid escape sequence", "\\C");
      if (escaped == 'Q') {  // literal text up to \E
        const size_t end = expression.find("\\E", i + 2);
        if (end == std::string_view::npos) break;
        i = end;
      }
      ++i;
    } else if (expression[i] == '[') {
      i = ClassEnd(expression, i);  // RE2 itself rejects \C in a class
    } else if (expression.substr(i).starts_with("(?P<")) {
      const size_t close = expression.find('>', i);
      const std::string_view name = expression.substr(i + 4, close - (i + 4));
      if (std::find(names.begin(), names.end(), name) != names.end()) {
        return CompileError("invalid named capture group", expression.substr(i, close + 1 - i));
      }
      names.push_back(name);
      i = close;
    }
  }
  return std::nullopt;
}

}  // namespace

Regexp::Regexp() = default;
Regexp::Regexp(Regexp&&) noexcept = default;
Regexp& Regexp::operator=(Regexp&&) noexcept = default;
Regexp::~Regexp() = default;

std::optional<std::string> Regexp::Compile(std::string_view expression, Regexp& out) {
  RE2::Options options;
  options.set_log_errors(false);  // the caller reports errors in its own words
  auto re =
      std::make_unique<const RE2>(re2::StringPiece(expression.data(), expression.size()), options);
  if (!re->ok()) return CompileError(ReasonFor(re->error_code()), OffendingPart(*re, expression));
  if (auto error = BeyondDocumentedSyntax(expression)) return error;
  out.re_ = std::move(re);
  return std::nullopt;
}

bool Regexp::Matches(std::string_view text) const {
  return re_ == nullptr || RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *re_);
}

std::vector<std::vector<std::string_view>> SplitPattern(std::string_view pattern) {
  std::vector<std::vector<std::string_view>> alternatives(1);
  int open_parens = 0;  // an unmatched ")" does not put later text inside parentheses
  size_t start = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    switch (pattern[i]) {
      case '\\':
        ++i;
        break;
      case '[':
        i = ClassEnd(pattern, i);
        break;
      case '(':
        ++open_parens;
        break;
      case ')':
        open_parens = std::max(open_parens - 1, 0);
        break;
      case '/':
      case '|':
        if (open_parens > 0) break;
        alternatives.back().push_back(pattern.substr(start, i - start));
        start = i + 1;
        if (pattern[i] == '|') alternatives.emplace_back();
        break;
    }
  }
  alternatives.back().push_back(pattern.substr(std::min(start, pattern.size())));
  return alternatives;
}

std::string RewriteLevel(std::string_view level) {
  std::string out;
  out.reserve(level.size());
  while (!level.empty()) {
    const Rune rune = DecodeRune(level);
    if (rune.valid && IsPatternWhiteSpace(rune.code)) {
      out += '_';
    } else if (rune.valid && IsPrintable(rune.code)) {
      out += rune.bytes;
    } else {
      AppendEscaped(out, rune);
    }
    level.remove_prefix(rune.bytes.size());
  }
  return out;
}

bool MatchRegexp(std::string_view pattern, std::string_view text, std::string& error) {
  // A handful of patterns are in use at once (the levels of -test.run and -test.bench, or the
  // -test.list pattern), so a few slots, reused oldest first, keep each compiled.
  struct Compiled {
    std::string pattern;
    Regexp regexp;
    std::optional<std::string> error;
  };
  static constexpr std::size_t kSlots = 8;
  static std::mutex mutex;
  static std::vector<Compiled>& slots = *new std::vector<Compiled>;  // used while the process ends
  static std::size_t oldest = 0;
  std::lock_guard lock(mutex);
  auto found = std::find_if(slots.begin(), slots.end(),
                            [&](const Compiled& c) { return c.pattern == pattern; });
  if (found == slots.end()) {
    Compiled compiled{std::string(pattern), Regexp(), std::nullopt};
    compiled.error = Regexp::Compile(pattern, compiled.regexp);
    if (slots.size() < kSlots) {
      found = slots.insert(slots.end(), std::move(compiled));
    } else {
      found = slots.begin() + static_cast<std::ptrdiff_t>(oldest);
      *found = std::move(compiled);
      oldest = (oldest + 1) % kSlots;
    }
  }
  if (found->error) {
    error = *found->error;
    return false;
  }
  return found->regexp.Matches(text);
}

std::optional<std::string> CheckPattern(MatchFunction match, std::string_view pattern) {
  std::string error;
  if (match == nullptr) return "no pattern matcher offered";
  match(pattern, "non-empty", error);
  if (error.empty()) return std::nullopt;
  return error;
}

std::optional<std::string> Selection::Compile(std::string_view pattern, std::string_view option,
                                              Selection& out, MatchFunction match) {
  const auto split = SplitPattern(pattern);
  std::vector<std::vector<std::string>> alternatives;
  for (size_t a = 0; a < split.size(); ++a) {
    std::vector<std::string> levels;
    for (size_t l = 0; l < split[a].size(); ++l) {
      std::string rewritten = RewriteLevel(split[a][l]);
      if (auto error = CheckPattern(match, rewritten)) {
        std::string message =
            fmt::format("element {} of {} ({}): {}", l, option, Quote(rewritten), *error);
        if (split.size() > 1) message = fmt::format("alternation {} of {}", a, message);
        return message;
      }
      levels.push_back(std::move(rewritten));
    }
    alternatives.push_back(std::move(levels));
  }
  out.match_ = match;
  out.alternatives_ = std::move(alternatives);
  return std::nullopt;
}

PlannedSelection PlanSelection(std::string_view pattern, std::string_view option,
                               MatchFunction match) {
  PlannedSelection planned;
  // The empty pattern selects every name, as a default Selection does; every
  // run without one is spared matching it.
  if (pattern.empty()) return planned;
  if (auto message = Selection::Compile(pattern, option, planned.selection, match)) {
    planned.complaint = ComplaintText(Complaint::kSelectionPatternInvalid, *message);
  }
  return planned;
}

bool Selection::Selects(std::string_view name) const {
  if (alternatives_.empty()) return true;
  std::vector<std::string_view> name_levels;
  for (size_t start = 0;;) {
    const size_t slash = name.find('/', start);
    name_levels.push_back(name.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  std::string error;  // checked when compiled
  return std::any_of(alternatives_.begin(), alternatives_.end(), [&](const auto& levels) {
    const size_t shared = std::min(levels.size(), name_levels.size());
    for (size_t i = 0; i < shared; ++i) {
      if (!match_(levels[i], name_levels[i], error)) return false;
    }
    return true;
  });
}

bool IsPatternWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace runner
