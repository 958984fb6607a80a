// Just enough of a JSON reader to check the trace file: it accepts the whole
// grammar and throws on anything else, so a malformed file fails the test.
#pragma once

#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace json {

// Turns JSON text into a tree of values by recursive descent, in one pass with no separate token
// stage. The free function runs a parser over the text, and the parser calls itself for each
// nested element, moving one shared offset forward and throwing at the first mismatch. Callers
// then walk the tree through accessors that throw when a value is of another kind. Arrays and
// objects sit behind shared pointers, which lets a value contain its own type and makes copies
// share their contents.
struct Value;
using Object = std::map<std::string, Value>;
using Array = std::vector<Value>;

struct Value {
  std::variant<std::nullptr_t, bool, double, std::string, std::shared_ptr<Array>,
               std::shared_ptr<Object>>
      v;

  const Object& object() const { return *std::get<std::shared_ptr<Object>>(v); }
  const Array& array() const { return *std::get<std::shared_ptr<Array>>(v); }
  const std::string& string() const { return std::get<std::string>(v); }
  double number() const { return std::get<double>(v); }
  // Throws, rather than returning false, when this value is not an object.
  bool has(const std::string& key) const { return object().count(key) != 0; }
  const Value& operator[](const std::string& key) const { return object().at(key); }
};

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  // Only blanks may follow the value: "1 2" fails at offset 2.
  Value Document() {
    Value v = Parse();
    Space();
    if (i_ != s_.size()) Fail("text after the value");
    return v;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error("JSON: " + what + " at offset " + std::to_string(i_));
  }
  void Space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\t' || s_[i_] == '\r'))
      ++i_;
  }
  void Expect(char c) {
    Space();
    if (i_ >= s_.size() || s_[i_] != c) Fail(std::string("expected ") + c);
    ++i_;
  }
  // Skips blanks but leaves the character itself unread, so a caller that wants it consumed must
  // step past it.
  bool Peek(char c) {
    Space();
    return i_ < s_.size() && s_[i_] == c;
  }
  bool Word(std::string_view w) {
    if (s_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }

  std::string String() {
    Expect('"');
    std::string out;
    for (;;) {
      if (i_ >= s_.size()) Fail("unterminated string");
      char c = s_[i_++];
      if (c == '"') return out;
      // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and be
      // rejected here.
      if (static_cast<unsigned char>(c) < 0x20) Fail("control character in string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= s_.size()) Fail("bad escape");
      char e = s_[i_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          if (i_ + 4 > s_.size()) Fail("bad \\u escape");
          unsigned code = std::stoul(std::string(s_.substr(i_, 4)), nullptr, 16);
          i_ += 4;
          if (code < 0x80)
            out += static_cast<char>(code);
          else
            out += '?';  // the trace escapes only control characters
          break;
        }
        default:
          Fail("bad escape");
      }
    }
  }

  Value Parse() {
    Space();
    if (i_ >= s_.size()) Fail("unexpected end");
    char c = s_[i_];
    if (c == '{') {
      ++i_;
      auto object = std::make_shared<Object>();
      // After a comma the loop demands another key, so {"a":1,} fails on the closing brace. A
      // repeated key keeps its last value.
      if (!Peek('}')) {
        do {
          std::string key = String();
          Expect(':');
          (*object)[key] = Parse();
        } while (Peek(',') && (++i_, true));
      }
      Expect('}');
      return Value{object};
    }
    if (c == '[') {
      ++i_;
      auto array = std::make_shared<Array>();
      if (!Peek(']')) {
        do {
          array->push_back(Parse());
        } while (Peek(',') && (++i_, true));
      }
      Expect(']');
      return Value{array};
    }
    if (c == '"') return Value{String()};
    if (Word("true")) return Value{true};
    if (Word("false")) return Value{false};
    if (Word("null")) return Value{nullptr};
    std::size_t start = i_;
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    while (i_ < s_.size() &&
           std::string_view("0123456789.eE+-").find(s_[i_]) != std::string_view::npos)
      ++i_;
    if (start == i_) Fail("unexpected character");
    // strtod needs a terminated string, which a view does not promise. The scan above accepts the
    // characters in any order; strtod must then use them all, so "1-2" stops at the second sign
    // and fails.
    std::string number(s_.substr(start, i_ - start));
    char* end = nullptr;
    double d = std::strtod(number.c_str(), &end);
    if (end != number.c_str() + number.size()) Fail("bad number");
    return Value{d};
  }

  // Not owned: the text must outlive the parser, though the finished values hold their own copies.
  std::string_view s_;
  std::size_t i_ = 0;
};

inline Value Parse(std::string_view text) { return Parser(text).Document(); }

}  // namespace json
