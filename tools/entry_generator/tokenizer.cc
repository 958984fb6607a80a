#include "tools/entry_generator/tokenizer.h"

#include <cstddef>

namespace entry_generator {

namespace {

bool IsIdentStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || IsDigit(c); }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

bool IsLiteralPrefix(std::string_view id) {
  return id == "L" || id == "u" || id == "U" || id == "u8";
}
bool IsRawPrefix(std::string_view id) {
  return id == "R" || id == "LR" || id == "uR" || id == "UR" || id == "u8R";
}

class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}

  Tokens Run() {
    while (pos_ < s_.size() && out_.error.empty()) Step();
    return std::move(out_);
  }

 private:
  char At(std::size_t i) const { return i < s_.size() ? s_[i] : '\0'; }

  void Fail(int line, std::string what) {
    out_.error = std::move(what);
    out_.error_line = line;
  }

  void Emit(TokenKind kind, std::string text, int line) {
    if (skip_depth_ == 0) out_.tokens.push_back({kind, std::move(text), line});
  }

  // Advances over one character, counting lines.
  void Advance() {
    if (s_[pos_] == '\n') {
      ++line_;
      at_line_start_ = true;
    }
    ++pos_;
  }

  void Step() {
    const char c = s_[pos_];
    if (c == '\n') {
      Advance();
      return;
    }
    if (IsSpace(c)) {
      ++pos_;
      return;
    }
    if (c == '\\' && At(pos_ + 1) == '\n') {  // a spliced line
      pos_ += 2;
      ++line_;
      return;
    }
    if (c == '/' && At(pos_ + 1) == '/') {
      SkipLineComment();
      return;
    }
    if (c == '/' && At(pos_ + 1) == '*') {
      SkipBlockComment();
      return;
    }
    if (c == '#' && at_line_start_) {
      Directive();
      return;
    }
    at_line_start_ = false;
    if (IsIdentStart(c)) {
      Identifier();
    } else if (IsDigit(c) || (c == '.' && IsDigit(At(pos_ + 1)))) {
      Number();
    } else if (c == '"') {
      Quoted('"', TokenKind::kString);
    } else if (c == '\'') {
      Quoted('\'', TokenKind::kChar);
    } else if (c == ':' && At(pos_ + 1) == ':') {
      Emit(TokenKind::kPunct, "::", line_);
      pos_ += 2;
    } else {
      Emit(TokenKind::kPunct, std::string(1, c), line_);
      ++pos_;
    }
  }

  void SkipLineComment() {
    while (pos_ < s_.size() && s_[pos_] != '\n') {
      if (s_[pos_] == '\\' && At(pos_ + 1) == '\n') ++pos_;  // the comment goes on
      Advance();
    }
  }

  void SkipBlockComment() {
    const int start = line_;
    pos_ += 2;
    while (pos_ < s_.size() && !(s_[pos_] == '*' && At(pos_ + 1) == '/')) Advance();
    if (pos_ >= s_.size()) {
      if (skip_depth_ == 0) Fail(start, "unterminated comment");
      return;
    }
    pos_ += 2;
  }

  void Identifier() {
    const std::size_t start = pos_;
    while (pos_ < s_.size() && IsIdentChar(s_[pos_])) ++pos_;
    const std::string_view id = s_.substr(start, pos_ - start);
    if (At(pos_) == '"' && IsRawPrefix(id)) {
      RawString();
    } else if (At(pos_) == '"' && IsLiteralPrefix(id)) {
      Quoted('"', TokenKind::kString);
    } else if (At(pos_) == '\'' && IsLiteralPrefix(id)) {
      Quoted('\'', TokenKind::kChar);
    } else {
      Emit(TokenKind::kIdentifier, std::string(id), line_);
    }
  }

  // A pp-number: 0x1p-3, 1'000'000, 1.5e+10f. A quote within one separates
  // digits; it starts no character literal.
  void Number() {
    const std::size_t start = pos_;
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      if ((c == '+' || c == '-') && pos_ > start &&
          (s_[pos_ - 1] == 'e' || s_[pos_ - 1] == 'E' || s_[pos_ - 1] == 'p' ||
           s_[pos_ - 1] == 'P')) {
        ++pos_;
      } else if (c == '\'' && IsIdentChar(At(pos_ + 1))) {
        pos_ += 2;
      } else if (IsIdentChar(c) || c == '.') {
        ++pos_;
      } else {
        break;
      }
    }
    Emit(TokenKind::kNumber, std::string(s_.substr(start, pos_ - start)), line_);
  }

  // A string or character literal from its opening quote; escapes are kept as
  // written. A line break before the closing quote leaves it unterminated.
  void Quoted(char quote, TokenKind kind) {
    const int start = line_;
    const std::size_t from = ++pos_;
    while (pos_ < s_.size() && s_[pos_] != quote && s_[pos_] != '\n') {
      if (s_[pos_] == '\\' && pos_ + 1 < s_.size()) {
        if (s_[pos_ + 1] == '\n') ++line_;
        ++pos_;
      }
      ++pos_;
    }
    if (At(pos_) != quote) {
      // In a group that is not compiled a lone quote (an apostrophe in prose)
      // is harmless: the literal just ends with the line.
      if (skip_depth_ == 0) {
        Fail(start, kind == TokenKind::kString ? "unterminated string literal"
                                               : "unterminated character literal");
      }
      return;
    }
    Emit(kind, std::string(s_.substr(from, pos_ - from)), start);
    ++pos_;
  }

  // R"delimiter( ... )delimiter": nothing inside is special, line breaks
  // included.
  void RawString() {
    const int start = line_;
    const std::size_t open = s_.find('(', pos_ + 1);
    if (open == std::string_view::npos || open - pos_ - 1 > 16) {
      if (skip_depth_ == 0) Fail(start, "raw string literal without its opening (");
      pos_ = s_.size();
      return;
    }
    const std::string close = ")" + std::string(s_.substr(pos_ + 1, open - pos_ - 1)) + "\"";
    const std::size_t end = s_.find(close, open + 1);
    if (end == std::string_view::npos) {
      if (skip_depth_ == 0) Fail(start, "unterminated raw string literal");
      pos_ = s_.size();
      return;
    }
    const std::string_view body = s_.substr(open + 1, end - open - 1);
    Emit(TokenKind::kString, std::string(body), start);
    while (pos_ < end + close.size()) Advance();
  }

  // A preprocessor line, to its end (spliced lines included). Its words decide
  // whether the code that follows is compiled only where that is certain: a
  // group under `#if 0` is not.
  void Directive() {
    ++pos_;
    std::string text;
    while (pos_ < s_.size() && s_[pos_] != '\n') {
      if (s_[pos_] == '\\' && At(pos_ + 1) == '\n') {
        ++pos_;
        Advance();
        text += ' ';
        continue;
      }
      if (s_[pos_] == '/' && At(pos_ + 1) == '*') {
        SkipBlockComment();
        text += ' ';
        continue;
      }
      if (s_[pos_] == '/' && At(pos_ + 1) == '/') {
        SkipLineComment();
        continue;
      }
      // A literal's contents, up to its quote or the line's end: "/*" in one
      // starts no comment.
      if (s_[pos_] == '"' || s_[pos_] == '\'') {
        const char quote = s_[pos_];
        text += s_[pos_++];
        while (pos_ < s_.size() && s_[pos_] != quote && s_[pos_] != '\n') {
          if (s_[pos_] == '\\' && At(pos_ + 1) == '\n') {  // a spliced line
            ++pos_;
            Advance();
            continue;
          }
          if (s_[pos_] == '\\' && pos_ + 1 < s_.size()) text += s_[pos_++];
          text += s_[pos_++];
        }
        if (At(pos_) == quote) text += s_[pos_++];
        continue;
      }
      text += s_[pos_];
      ++pos_;
    }
    // The directive's name and its first argument.
    std::vector<std::string> words;
    std::string word;
    for (char c : text + " ") {
      if (IsIdentChar(c)) {
        word += c;
      } else if (!word.empty()) {
        words.push_back(std::move(word));
        word.clear();
        if (words.size() == 2) break;
      }
    }
    const std::string name = words.empty() ? "" : words[0];
    const std::string arg = words.size() > 1 ? words[1] : "";
    if (skip_depth_ == 0) {
      if (name == "if" && (arg == "0" || arg == "false")) skip_depth_ = 1;
      return;
    }
    if (name == "if" || name == "ifdef" || name == "ifndef") {
      ++skip_depth_;
    } else if (name == "endif") {
      --skip_depth_;
    } else if (skip_depth_ == 1 && (name == "else" || name.starts_with("elif"))) {
      skip_depth_ = 0;
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  int line_ = 1;
  bool at_line_start_ = true;
  int skip_depth_ = 0;  // the depth of #if groups that are not compiled
  Tokens out_;
};

}  // namespace

Tokens Tokenize(std::string_view source) { return Lexer(source).Run(); }

}  // namespace entry_generator
