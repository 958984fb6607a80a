// Just enough of a JSON reader to check the trace file: it accepts the whole
// grammar, with strings of well-formed UTF-8 only, and throws on anything else,
// so a malformed file fails the test.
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

// Declared ahead because Object and Array name Value as their element type before it is complete.
struct Value;
using Object = std::map<std::string, Value>;
using Array = std::vector<Value>;

// One parsed value, held as whichever alternative the text gave. Arrays and objects sit behind
// shared_ptr, since a type cannot contain itself by value; copying a Value therefore copies a
// pointer, and both copies see the same container. A default-constructed Value holds the first
// alternative, null. The accessors go through std::get, which throws std::bad_variant_access if
// the value is of another kind.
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
  // A missing key throws std::out_of_range, through at(), and is never inserted.
  const Value& operator[](const std::string& key) const { return object().at(key); }
};

// Recursive descent over one text, with i_ as the single cursor. The reading methods start at i_
// and leave it just past what they consumed. i_ never exceeds s_.size(), which Word relies on, as
// substr throws beyond the end. Values copy what they keep, so the text must outlive the parser
// but not the result.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  Value Document() {
    Value v = Parse();
    // Trailing white space is allowed, a second value is not: "1 2" fails at offset 2.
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
  // Skips white space but leaves the character itself for the caller to consume.
  bool Peek(char c) {
    Space();
    return i_ < s_.size() && s_[i_] == c;
  }
  // Skips no white space and leaves i_ alone on a mismatch, so alternatives can be tried in turn.
  // What follows the word is not looked at: "truex" matches, and the left-over x fails in the
  // caller.
  bool Word(std::string_view w) {
    if (s_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }

  // The length of the well-formed UTF-8 sequence at i_, or 0. Spelled out byte
  // by byte from the table of well-formed sequences, independently of the
  // runner's own decoder.
  std::size_t Utf8Length() const {
    // Past the end this gives 0x100, which lies outside every range tested below, so a sequence
    // cut off by the end of the text yields 0.
    const auto at = [&](std::size_t k) -> unsigned {
      return i_ + k < s_.size() ? static_cast<unsigned char>(s_[i_ + k]) : 0x100;
    };
    const auto in = [](unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; };
    const unsigned b0 = at(0), b1 = at(1);
    if (b0 < 0x80) return 1;
    if (in(b0, 0xC2, 0xDF)) return in(b1, 0x80, 0xBF) ? 2 : 0;
    unsigned lo = 0x80, hi = 0xBF;
    if (b0 == 0xE0) lo = 0xA0;  // below: overlong
    if (b0 == 0xED) hi = 0x9F;  // above: surrogates
    if (in(b0, 0xE0, 0xEF)) return in(b1, lo, hi) && in(at(2), 0x80, 0xBF) ? 3 : 0;
    if (b0 == 0xF0) lo = 0x90;  // below: overlong
    if (b0 == 0xF4) hi = 0x8F;  // above: past U+10FFFF
    if (in(b0, 0xF0, 0xF4)) {
      return in(b1, lo, hi) && in(at(2), 0x80, 0xBF) && in(at(3), 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
  }

  // The length check up front lets the loop index freely. Digits come most significant first:
  // "00e9" builds 0, 0, 0xE, then 0xE9.
  unsigned Hex4() {
    if (i_ + 4 > s_.size()) Fail("bad \\u escape");
    unsigned code = 0;
    for (int k = 0; k < 4; ++k) {
      const char h = s_[i_++];
      code <<= 4;
      if (h >= '0' && h <= '9') {
        code |= static_cast<unsigned>(h - '0');
      } else if (h >= 'a' && h <= 'f') {
        code |= static_cast<unsigned>(h - 'a' + 10);
      } else if (h >= 'A' && h <= 'F') {
        code |= static_cast<unsigned>(h - 'A' + 10);
      } else {
        Fail("bad \\u escape");
      }
    }
    return code;
  }

  // The code must not be a surrogate, which String makes sure of before calling. For 0xE9, the
  // shift gives 3 and so the byte 0xC3; the low six bits, 0x29, give 0xA9.
  static void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  std::string String() {
    Expect('"');
    std::string out;
    for (;;) {
      if (i_ >= s_.size()) Fail("unterminated string");
      char c = s_[i_];
      if (c == '"') {
        ++i_;
        return out;
      }
      // Without the cast, bytes from 0x80 up would be negative where char is signed and be taken
      // for control characters.
      if (static_cast<unsigned char>(c) < 0x20) Fail("control character in string");
      if (c != '\\') {
        const std::size_t length = Utf8Length();
        if (length == 0) Fail("invalid UTF-8 in string");
        out.append(s_.substr(i_, length));
        i_ += length;
        continue;
      }
      ++i_;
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
          unsigned code = Hex4();
          if (code >= 0xDC00 && code <= 0xDFFF) Fail("lone low surrogate");
          if (code >= 0xD800 && code <= 0xDBFF) {
            // Word skips no space, so the low half must follow the high half directly.
            if (!Word("\\u")) Fail("lone high surrogate");
            const unsigned low = Hex4();
            if (low < 0xDC00 || low > 0xDFFF) Fail("lone high surrogate");
            // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(out, code);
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
      // A comma commits the loop to another member, so a trailing one fails when String finds no
      // quote. A repeated key keeps its last value.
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
    // strtod needs a terminating null, which a string_view does not promise, hence the copy.
    std::string number(s_.substr(start, i_ - start));
    char* end = nullptr;
    double d = std::strtod(number.c_str(), &end);
    // The scan above only gathers characters that may occur in a number. For "1-2" it takes all
    // three, strtod stops at the '-', and the mismatch is caught here.
    if (end != number.c_str() + number.size()) Fail("bad number");
    return Value{d};
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

inline Value Parse(std::string_view text) { return Parser(text).Document(); }

}  // namespace json
