#include "tools/entry_generator/finder.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <string_view>

#include "tools/entry_generator/tokenizer.h"

namespace entry_generator {

namespace {

// A source's tokens, or a declaration's head at namespace scope: the tokens
// from the end of the previous declaration up to the `{` that follows.
using TokenSpan = std::span<const Token>;

bool Is(const TokenSpan& t, std::size_t i, std::string_view text) {
  return i < t.size() && t[i].kind != TokenKind::kString && t[i].kind != TokenKind::kChar &&
         t[i].text == text;
}
bool IsIdentifier(const TokenSpan& t, std::size_t i) {
  return i < t.size() && t[i].kind == TokenKind::kIdentifier;
}

// The index after the bracket that closes the one at `i`; past the end (beyond
// t.size()) when none does.
std::size_t SkipBalanced(const TokenSpan& t, std::size_t i, std::string_view open,
                         std::string_view close) {
  int depth = 0;
  for (; i < t.size(); ++i) {
    if (Is(t, i, open)) ++depth;
    if (Is(t, i, close) && --depth == 0) return i + 1;
  }
  return t.size() + 1;
}

// Skips attributes: [[...]], __attribute__((...)), alignas(...).
std::size_t SkipAttributes(const TokenSpan& t, std::size_t i) {
  while (true) {
    if (Is(t, i, "[") && Is(t, i + 1, "[")) {
      i = SkipBalanced(t, i, "[", "]");
    } else if ((Is(t, i, "__attribute__") || Is(t, i, "alignas")) && Is(t, i + 1, "(")) {
      i = SkipBalanced(t, i + 1, "(", ")");
    } else {
      return i;
    }
  }
}

struct Head {
  RoutineKind kind;
  std::string name;
  int line;
  bool is_static = false;
  bool is_inline = false;  // inline, constexpr or consteval
  bool c_linkage = false;
};

std::optional<RoutineKind> KindOfName(std::string_view name) {
  const auto follows = [&](std::string_view prefix) {
    return name.starts_with(prefix) &&
           (name.size() == prefix.size() || name[prefix.size()] < 'a' || name[prefix.size()] > 'z');
  };
  if (follows("Test")) return RoutineKind::kTest;
  if (follows("Benchmark")) return RoutineKind::kBenchmark;
  if (follows("Fuzz")) return RoutineKind::kFuzzTarget;
  return std::nullopt;
}

std::string_view HandleOf(RoutineKind kind) {
  switch (kind) {
    case RoutineKind::kTest:
      return "TestHandle";
    case RoutineKind::kBenchmark:
      return "BenchmarkHandle";
    case RoutineKind::kFuzzTarget:
      return "FuzzHandle";
  }
  return "";
}

// Whether the head of a definition is that of a routine: specifiers, `void`,
// a convention name, and one parameter, the handle of its kind by reference.
// Templates, qualified names (members defined outside their class), other
// return types and parameters are not routines.
std::optional<Head> MatchRoutine(const TokenSpan& t) {
  Head head;
  std::size_t i = 0;
  while (true) {
    i = SkipAttributes(t, i);
    if (Is(t, i, "static")) {
      head.is_static = true;
    } else if (Is(t, i, "inline") || Is(t, i, "constexpr") || Is(t, i, "consteval")) {
      head.is_inline = true;
    } else if (Is(t, i, "extern")) {
      if (i + 1 < t.size() && t[i + 1].kind == TokenKind::kString) {
        head.c_linkage = t[i + 1].text == "C";
        ++i;
      }
    } else {
      break;
    }
    ++i;
  }
  if (!Is(t, i, "void") || !IsIdentifier(t, i + 1)) return std::nullopt;
  const Token& name = t[i + 1];
  const std::optional<RoutineKind> kind = KindOfName(name.text);
  if (!kind) return std::nullopt;
  head.kind = *kind;
  head.name = name.text;
  head.line = name.line;
  i = SkipAttributes(t, i + 2);
  if (!Is(t, i, "(")) return std::nullopt;
  i = SkipAttributes(t, i + 1);
  if (Is(t, i, "::")) ++i;
  if (Is(t, i, "runner") && Is(t, i + 1, "::")) i += 2;
  if (!Is(t, i, HandleOf(*kind)) || !Is(t, i + 1, "&")) return std::nullopt;
  i += 2;
  if (IsIdentifier(t, i)) ++i;
  i = SkipAttributes(t, i);
  if (!Is(t, i, ")")) return std::nullopt;
  i = SkipAttributes(t, i + 1);
  if (Is(t, i, "noexcept")) {
    ++i;
    if (Is(t, i, "(")) i = SkipBalanced(t, i, "(", ")");
  }
  i = SkipAttributes(t, i);
  if (Is(t, i, "try")) ++i;  // a function-try-block
  if (i != t.size()) return std::nullopt;
  return head;
}

// `namespace a {`, `inline namespace a {`, `namespace a::inline b {`,
// `namespace {`: the names it opens (none for an anonymous namespace).
std::optional<std::vector<std::string>> MatchNamespace(const TokenSpan& t) {
  std::size_t i = Is(t, 0, "inline") ? 1 : 0;
  if (!Is(t, i, "namespace")) return std::nullopt;
  i = SkipAttributes(t, i + 1);
  std::vector<std::string> names;
  while (i < t.size()) {
    if (Is(t, i, "inline")) ++i;
    if (!IsIdentifier(t, i)) return std::nullopt;
    names.push_back(t[i].text);
    ++i;
    if (i == t.size()) break;
    if (!Is(t, i, "::")) return std::nullopt;
    ++i;
  }
  return names;
}

// A declaration's head without the macros in front of it: upper-case names,
// each maybe with its arguments. A macro call that leaves out its semicolon
// (`REGISTER(x)` on the line above) would otherwise join the head of the next
// definition, and a routine would go missing without a word.
TokenSpan WithoutMacros(TokenSpan t) {
  while (IsIdentifier(t, 0)) {
    const std::string& name = t[0].text;
    const bool upper = std::all_of(name.begin(), name.end(), [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
    if (!upper || name.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos) break;
    const std::size_t next = Is(t, 1, "(") ? SkipBalanced(t, 1, "(", ")") : 1;
    if (next > t.size()) break;
    t = t.subspan(next);
  }
  return t;
}

// An open brace at namespace scope: a namespace or a linkage block.
struct Scope {
  std::size_t names;  // how many names it adds to the path
  bool anonymous;
  bool c_linkage;
  int line;
};

class Finder {
 public:
  explicit Finder(TokenSpan t) : t_(t) {}

  SourceScan Run() {
    std::size_t start = 0;  // of the current declaration
    for (std::size_t i = 0; i < t_.size(); ++i) {
      if (Is(t_, i, ";")) {
        start = i + 1;
      } else if (Is(t_, i, "}")) {
        if (scopes_.empty()) {
          Report(t_[i].line, "unbalanced braces: this '}' closes nothing");
          return std::move(out_);
        }
        path_.resize(path_.size() - scopes_.back().names);
        scopes_.pop_back();
        start = i + 1;
      } else if (Is(t_, i, "{")) {
        const TokenSpan head = WithoutMacros(t_.subspan(start, i - start));
        start = i + 1;
        if (OpenScope(head, t_[i].line)) continue;
        if (std::optional<Head> routine = MatchRoutine(head)) Take(*routine);
        // A body of a function, class or enum, or an initializer: nothing
        // within is a routine.
        const std::size_t end = SkipBalanced(t_, i, "{", "}");
        if (end > t_.size()) {
          Report(t_[i].line, "unbalanced braces: this '{' is never closed");
          return std::move(out_);
        }
        i = end - 1;
        start = end;
      }
    }
    if (!scopes_.empty()) {
      Report(scopes_.back().line, "unbalanced braces: this '{' is never closed");
    }
    return std::move(out_);
  }

 private:
  bool OpenScope(const TokenSpan& head, int line) {
    const bool in_c = !scopes_.empty() && scopes_.back().c_linkage;
    const bool in_anonymous = !scopes_.empty() && scopes_.back().anonymous;
    if (std::optional<std::vector<std::string>> names = MatchNamespace(head)) {
      scopes_.push_back({names->size(), in_anonymous || names->empty(), in_c, line});
      path_.insert(path_.end(), names->begin(), names->end());
      return true;
    }
    if (head.size() == 2 && Is(head, 0, "extern") && head[1].kind == TokenKind::kString) {
      scopes_.push_back({0, in_anonymous, head[1].text == "C", line});
      return true;
    }
    return false;
  }

  void Take(const Head& head) {
    const bool in_anonymous = !scopes_.empty() && scopes_.back().anonymous;
    const std::string why = " another file cannot call it, so no entry can list it";
    if (in_anonymous) {
      Report(head.line, head.name + " is in an anonymous namespace:" + why);
    } else if (head.is_static) {
      Report(head.line, head.name + " is static:" + why);
    } else if (head.is_inline) {
      // An inline function is emitted only where its own file uses it.
      Report(head.line, head.name + " is inline:" + why);
    } else {
      out_.routines.push_back({head.kind, path_, head.name,
                               head.c_linkage || (!scopes_.empty() && scopes_.back().c_linkage), "",
                               head.line});
    }
  }

  void Report(int line, std::string reason) { out_.problems.push_back({line, std::move(reason)}); }

  TokenSpan t_;
  std::vector<Scope> scopes_;
  std::vector<std::string> path_;
  SourceScan out_;
};

}  // namespace

SourceScan ScanSource(std::string_view text) {
  const Tokens tokens = Tokenize(text);
  // Routines found before the text stopped being readable are of no use, and
  // the braces cannot balance: the one problem is where reading stopped.
  if (!tokens.error.empty()) return {{}, {{tokens.error_line, tokens.error}}};
  return Finder(tokens.tokens).Run();
}

Found FindAll(std::span<const SourceText> sources) {
  Found found;
  std::map<std::string, const Routine*> by_name;
  std::vector<Routine> all;
  for (const SourceText& source : sources) {
    SourceScan scan = ScanSource(source.text);
    for (const Problem& p : scan.problems) {
      found.problems.push_back(source.path + ":" + std::to_string(p.line) + ": " + p.reason);
    }
    for (Routine& r : scan.routines) {
      r.path = source.path;
      all.push_back(std::move(r));
    }
  }
  for (const Routine& r : all) {
    const auto [it, inserted] = by_name.emplace(r.name, &r);
    if (!inserted) {
      found.problems.push_back(r.path + ":" + std::to_string(r.line) + ": " + r.name +
                               " is defined already at " + it->second->path + ":" +
                               std::to_string(it->second->line) +
                               ": the runner tells routines apart by name");
    }
  }
  if (found.problems.empty()) found.routines = std::move(all);
  return found;
}

}  // namespace entry_generator
