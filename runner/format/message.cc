// The format is read here, one conversion at a time. printf's conversions go
// to the text library's engine with the conversion as written (less its
// position) and its own arguments, so their output is exactly text::Sprintf's;
// "%v", "%q" and the kinds that engine does not know (durations, printers)
// are written here, and laid out by the same engine as "%s" when they carry a
// width. Nothing is written to the sink before the whole format has been
// read: a bad format gives its own text instead (see runner/format.h).
#include "runner/format/message.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "runner/cli/duration_text.h"
#include "runner/cli/quote.h"
#include "runner/format/exception_text.h"
#include "text/sprintf.h"

namespace runner::internal {
namespace {

using Kind = FormatArg::Kind;
using TextArg = text::sprintf_internal::Arg;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsPrintfLetter(char c) {
  switch (c) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
    case 'b':
    case 'B':
    case 'a':
    case 'A':
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'c':
    case 's':
    case 'p':
      return true;
    default:
      return false;
  }
}

bool IsText(const FormatArg& arg) {
  return arg.kind() == Kind::kCString || arg.kind() == Kind::kString;
}

// What a '*' may take: what the text engine reads a width from.
bool IsIntegral(const FormatArg& arg) {
  switch (arg.kind()) {
    case Kind::kSigned:
    case Kind::kUnsigned:
    case Kind::kBool:
    case Kind::kChar:
      return true;
    default:
      return false;
  }
}

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kSigned:
    case Kind::kUnsigned:
      return "an integer";
    case Kind::kBool:
      return "a bool";
    case Kind::kChar:
      return "a char";
    case Kind::kFloat:
    case Kind::kDouble:
    case Kind::kLongDouble:
      return "a floating-point number";
    case Kind::kCString:
    case Kind::kString:
      return "a text";
    case Kind::kPointer:
      return "a pointer";
    case Kind::kDuration:
      return "a duration";
    case Kind::kCustom:
      break;
  }
  return "a value that prints only with %v, %s or %q";
}

TextArg ToTextArg(const FormatArg& arg) {
  using text::sprintf_internal::MakeArg;
  switch (arg.kind()) {
    case Kind::kSigned:
      return arg.width() <= sizeof(int) ? MakeArg(static_cast<int>(arg.i)) : MakeArg(arg.i);
    case Kind::kUnsigned:
      return arg.width() <= sizeof(unsigned) ? MakeArg(static_cast<unsigned>(arg.u))
                                             : MakeArg(arg.u);
    case Kind::kBool:
      return MakeArg(arg.u != 0);
    case Kind::kChar:
      return MakeArg(static_cast<char>(arg.i));
    case Kind::kFloat:
      return MakeArg(arg.f);
    case Kind::kDouble:
      return MakeArg(arg.d);
    case Kind::kLongDouble:
      return MakeArg(*arg.ld);  // keeps pointing at the caller's value
    case Kind::kCString:
      return MakeArg(arg.cs);
    case Kind::kString:
      return MakeArg(std::string_view(arg.s.data, arg.s.size));
    case Kind::kPointer:
    case Kind::kDuration:
    case Kind::kCustom:
      break;
  }
  return MakeArg(arg.p);  // only pointers reach here: the others are written by this file
}

template <typename Number>
void AppendNumber(std::string& out, Number value, int base = 10) {
  char buffer[72];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, base);
  out.append(buffer, result.ptr);
}

// Shortest round trip: the fewest digits that read back as the same value,
// fixed or with an exponent, whichever is shorter.
template <typename Float>
void AppendShortest(std::string& out, Float value) {
  char buffer[72];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// A character literal in the "%q" form: 'a', '\n', '\'', '"', '\xe9'. A rune
// that is not valid is a byte and is written in hex.
void AppendCharLiteral(std::string& out, const Rune& rune) {
  out += '\'';
  if (rune.valid && rune.code == U'\'') {
    out += "\\'";
  } else if (rune.valid && rune.code == U'"') {
    out += '"';
  } else {
    AppendEscaped(out, rune);
  }
  out += '\'';
}

void AppendByteLiteral(std::string& out, char c) {
  const auto byte = static_cast<unsigned char>(c);
  AppendCharLiteral(out, Rune{byte, std::string_view(&c, 1), byte < 0x80});
}

// An integer as the character it numbers; false when it numbers none.
bool AppendCodePointLiteral(std::string& out, const FormatArg& arg) {
  const bool negative = arg.kind() == Kind::kSigned && arg.i < 0;
  if (negative || arg.u > 0x10FFFF || (arg.u >= 0xD800 && arg.u <= 0xDFFF)) return false;
  const auto code = static_cast<char32_t>(arg.u);
  char bytes[4];
  std::size_t size;
  if (code < 0x80) {
    bytes[0] = static_cast<char>(code);
    size = 1;
  } else if (code < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (code >> 6));
    bytes[1] = static_cast<char>(0x80 | (code & 0x3F));
    size = 2;
  } else if (code < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | (code >> 12));
    bytes[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (code & 0x3F));
    size = 3;
  } else {
    bytes[0] = static_cast<char>(0xF0 | (code >> 18));
    bytes[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    bytes[3] = static_cast<char>(0x80 | (code & 0x3F));
    size = 4;
  }
  AppendCharLiteral(out, Rune{code, std::string_view(bytes, size), true});
  return true;
}

// The "%v" form, texts and chars quoted when `quote` is set.
void AppendValueTo(std::string& out, const FormatArg& arg, bool quote) {
  switch (arg.kind()) {
    case Kind::kSigned:
      AppendNumber(out, arg.i);
      return;
    case Kind::kDuration:
      out += DurationText(arg.i);
      return;
    case Kind::kUnsigned:
      AppendNumber(out, arg.u);
      return;
    case Kind::kBool:
      out += arg.u != 0 ? "true" : "false";
      return;
    case Kind::kChar:
      if (quote) {
        AppendByteLiteral(out, static_cast<char>(arg.i));
      } else {
        out += static_cast<char>(arg.i);
      }
      return;
    case Kind::kFloat:
      AppendShortest(out, arg.f);
      return;
    case Kind::kDouble:
      AppendShortest(out, arg.d);
      return;
    case Kind::kLongDouble:
      AppendShortest(out, *arg.ld);
      return;
    case Kind::kCString:
    case Kind::kString: {
      if (arg.kind() == Kind::kCString && arg.cs == nullptr) {
        out += "(null)";
        return;
      }
      const std::string_view text = arg.kind() == Kind::kCString
                                        ? std::string_view(arg.cs)
                                        : std::string_view(arg.s.data, arg.s.size);
      if (quote) {
        out += Quote(text);
      } else {
        out += text;
      }
      return;
    }
    case Kind::kPointer:
      if (arg.p == nullptr) {
        out += "(nil)";
      } else {
        out += "0x";
        AppendNumber(out, reinterpret_cast<std::uintptr_t>(arg.p), 16);
      }
      return;
    case Kind::kCustom: {
      // A printer is the package's code: what it throws is shown in its
      // place rather than lose the whole message.
      StringSink sink(out);
      try {
        arg.custom.print(arg.custom.object, sink, quote);
      } catch (...) {
        out += "(printer threw ";
        out += CurrentExceptionText();
        out += ')';
      }
      return;
    }
  }
}

void AppendArgumentList(std::string& out, const FormatArg* args, std::size_t from, std::size_t to,
                        const unsigned char* used) {
  bool first = true;
  for (std::size_t k = from; k < to; ++k) {
    if (used != nullptr && used[k] != 0) continue;
    if (!first) out += ", ";
    first = false;
    AppendValueTo(out, args[k], true);
  }
}

// A conversion as written in the format.
struct Conversion {
  std::string_view whole;      // from the '%' to the letter
  std::string_view directive;  // all after the position: flags, width, precision, length, letter
  std::string_view layout;     // flags, width and precision alone
  long position = -1;          // "N$": counts from 1; -1 when there is none
  int stars = 0;               // each '*' takes an argument before the value
  bool has_precision = false;
  char letter = 0;
};

// Reads the conversion that starts at `percent`; returns where it ends, and
// sets `problem` when it is not one.
const char* ReadConversion(const char* percent, const char* end, Conversion& c,
                           std::string& problem) {
  const char* it = percent + 1;
  if (it == end) {
    problem = "a lone '%' at the end";
    return end;
  }
  const char* digits = it;
  long position = 0;
  while (it != end && IsDigit(*it)) {
    position = position < 100000000 ? position * 10 + (*it - '0') : position;
    ++it;
  }
  if (it != digits && it != end && *it == '$') {
    c.position = position;
    ++it;
  } else {
    it = digits;
  }
  const char* directive = it;
  while (it != end && (*it == '-' || *it == '+' || *it == ' ' || *it == '#' || *it == '0')) ++it;
  if (it != end && *it == '*') {
    ++c.stars;
    ++it;
  } else {
    while (it != end && IsDigit(*it)) ++it;
  }
  if (it != end && *it == '.') {
    c.has_precision = true;
    ++it;
    if (it != end && *it == '*') {
      ++c.stars;
      ++it;
    } else {
      while (it != end && IsDigit(*it)) ++it;
    }
  }
  c.layout = std::string_view(directive, static_cast<std::size_t>(it - directive));
  if (it != end) {
    const char length = *it;
    if (length == 'h' || length == 'l') {
      ++it;
      if (it != end && *it == length) ++it;
    } else if (length == 'j' || length == 'z' || length == 't' || length == 'L') {
      ++it;
    }
  }
  if (it == end) {
    problem = "unfinished conversion '";
    problem.append(percent, end);
    problem += '\'';
    return end;
  }
  c.letter = *it++;
  c.whole = std::string_view(percent, static_cast<std::size_t>(it - percent));
  c.directive = std::string_view(directive, static_cast<std::size_t>(it - directive));
  if (!IsPrintfLetter(c.letter) && c.letter != 'v' && c.letter != 'q') {
    problem = "unknown conversion ";
    AppendByteLiteral(problem, c.letter);
  }
  return it;
}

// Writes one conversion; its arguments are the '*' ones, then the value, and
// `number` counts the first of them from 1. Returns what was wrong, if
// anything.
class ConversionWriter {
 public:
  ConversionWriter(std::string& out, const Conversion& c, const FormatArg* args, std::size_t number)
      : out_(out), c_(c), args_(args), number_(number), value_(args[c.stars]) {}

  std::string Write() {
    for (int k = 0; k < c_.stars; ++k) {
      if (!IsIntegral(args_[k])) {
        return std::string(c_.whole) + ": '*' takes argument " +
               std::to_string(number_ + static_cast<std::size_t>(k)) + " (" +
               KindName(args_[k].kind()) + "), not an integer";
      }
    }
    switch (c_.letter) {
      case 'v':
        return WriteValue();
      case 'q':
        return WriteQuoted();
      case 's':
        if (c_.directive.size() == 1 && IsText(value_)) {
          AppendValueTo(out_, value_, false);
          return {};
        }
        if (IsText(value_) || value_.kind() == Kind::kBool) return Delegate(c_.directive);
        return WriteLaidOut(ValueText());
      default:
        if (value_.kind() == Kind::kDuration || value_.kind() == Kind::kCustom) {
          return CannotPrint("");
        }
        if (c_.directive.size() == 1 && c_.letter == 'd' && value_.kind() == Kind::kSigned) {
          AppendNumber(out_, value_.i);
          return {};
        }
        return Delegate(c_.directive);
    }
  }

 private:
  std::string ValueText() const {
    std::string text;
    AppendValueTo(text, value_, false);
    return text;
  }

  std::string WriteValue() {
    if (c_.layout.empty()) {
      AppendValueTo(out_, value_, false);
      return {};
    }
    switch (value_.kind()) {
      case Kind::kSigned:
        return DelegateAs('d');
      case Kind::kUnsigned:
        return DelegateAs('u');
      case Kind::kChar:
        return DelegateAs('c');
      case Kind::kBool:
      case Kind::kCString:
      case Kind::kString:
        return DelegateAs('s');
      case Kind::kPointer:
        return DelegateAs('p');
      case Kind::kFloat:
      case Kind::kDouble:
      case Kind::kLongDouble:
        if (c_.has_precision) return DelegateAs('g');
        return WriteLaidOut(ValueText());
      case Kind::kDuration:
      case Kind::kCustom:
        break;
    }
    return WriteLaidOut(ValueText());
  }

  std::string WriteQuoted() {
    std::string quoted;
    switch (value_.kind()) {
      case Kind::kCString:
      case Kind::kString:
      case Kind::kCustom:
        AppendValueTo(quoted, value_, true);
        break;
      case Kind::kChar:
        AppendByteLiteral(quoted, static_cast<char>(value_.i));
        break;
      case Kind::kSigned:
      case Kind::kUnsigned:
        if (!AppendCodePointLiteral(quoted, value_)) {
          std::string number;
          AppendValueTo(number, value_, false);
          return CannotPrint(number + ", which numbers no character");
        }
        break;
      default:
        return CannotPrint("");
    }
    return WriteLaidOut(quoted);
  }

  // A text made here, laid out as "%s" with the conversion's flags, width and
  // precision.
  std::string WriteLaidOut(const std::string& text) {
    if (c_.layout.empty()) {
      out_ += text;
      return {};
    }
    return DelegateAs('s', text::sprintf_internal::MakeArg(std::string_view(text)));
  }

  std::string DelegateAs(char letter) { return DelegateAs(letter, ToTextArg(value_)); }

  std::string DelegateAs(char letter, const TextArg& value) {
    char buffer[64];
    std::string heap;
    std::string_view directive;
    if (c_.layout.size() + 1 <= sizeof buffer) {
      std::memcpy(buffer, c_.layout.data(), c_.layout.size());
      buffer[c_.layout.size()] = letter;
      directive = std::string_view(buffer, c_.layout.size() + 1);
    } else {
      heap = std::string(c_.layout) + letter;
      directive = heap;
    }
    return Delegate(directive, value);
  }

  std::string Delegate(std::string_view directive) {
    return Delegate(directive, ToTextArg(value_));
  }

  // The text engine, given "%" `directive` and the conversion's arguments.
  std::string Delegate(std::string_view directive, const TextArg& value) {
    TextArg list[3];
    for (int k = 0; k < c_.stars; ++k) list[k] = ToTextArg(args_[k]);
    list[c_.stars] = value;
    std::string format;
    format.reserve(directive.size() + 1);
    format += '%';
    format += directive;
    try {
      out_ += text::sprintf_internal::Sprintf(format, list, static_cast<std::size_t>(c_.stars) + 1);
    } catch (const std::runtime_error& e) {
      // The engine's refusals; running out of memory is not one.
      if (std::strcmp(e.what(), "invalid type specifier") == 0) return CannotPrint("");
      return std::string(c_.whole) + ": " + e.what();
    }
    return {};
  }

  std::string CannotPrint(const std::string& why) const {
    std::string problem(c_.whole);
    problem += " cannot print argument ";
    problem += std::to_string(number_ + static_cast<std::size_t>(c_.stars));
    problem += " (";
    problem += why.empty() ? std::string(KindName(value_.kind())) : why;
    problem += ')';
    return problem;
  }

  std::string& out_;
  const Conversion& c_;
  const FormatArg* args_;
  std::size_t number_;
  const FormatArg& value_;
};

// Which arguments some conversion used: a few on the stack, more on the heap.
class UsedArguments {
 public:
  explicit UsedArguments(std::size_t count) {
    if (count > sizeof small_) {
      heap_ = std::make_unique<unsigned char[]>(count);
      used_ = heap_.get();
    }
    std::memset(used_, 0, count);
  }
  void Mark(std::size_t from, std::size_t to) { std::memset(used_ + from, 1, to - from); }
  const unsigned char* get() const { return used_; }

 private:
  unsigned char small_[32];
  std::unique_ptr<unsigned char[]> heap_;
  unsigned char* used_ = small_;
};

// Formats into `out`; returns what was wrong with the format, if anything.
std::string Format(std::string& out, std::string_view format, const FormatArg* args,
                   std::size_t count, UsedArguments& used) {
  enum class Order { kUnknown, kSequential, kPositional } order = Order::kUnknown;
  std::size_t next = 0;
  const char* it = format.data();
  const char* const end = it + format.size();
  while (true) {
    const auto* percent =
        static_cast<const char*>(std::memchr(it, '%', static_cast<std::size_t>(end - it)));
    if (percent == nullptr) {
      out.append(it, end);
      return {};
    }
    out.append(it, percent);
    if (percent + 1 != end && percent[1] == '%') {
      out += '%';
      it = percent + 2;
      continue;
    }
    Conversion c;
    std::string problem;
    it = ReadConversion(percent, end, c, problem);
    if (!problem.empty()) return problem;

    const Order wanted = c.position >= 0 && c.stars == 0 ? Order::kPositional : Order::kSequential;
    if ((order != Order::kUnknown && order != wanted) || (c.position >= 0 && c.stars != 0)) {
      return std::string(c.whole) + ": arguments taken both in order and by position";
    }
    order = wanted;
    std::size_t first;
    const std::size_t needed = static_cast<std::size_t>(c.stars) + 1;
    if (c.position >= 0) {
      if (c.position == 0) return std::string(c.whole) + ": arguments are counted from 1";
      first = static_cast<std::size_t>(c.position) - 1;
    } else {
      first = next;
      next += needed;
    }
    if (first >= count || count - first < needed) {
      if (first < count) used.Mark(first, count);
      out += "(missing ";
      out += c.whole;
      out += ')';
      continue;
    }
    used.Mark(first, first + needed);
    problem = ConversionWriter(out, c, args + first, first + 1).Write();
    if (!problem.empty()) return problem;
  }
}

}  // namespace

std::string MessageText(std::string_view format, const FormatArg* args, std::size_t count) {
  std::string out;
  out.reserve(format.size() + 8 * count);
  UsedArguments used(count);
  const std::string problem = Format(out, format, args, count, used);
  if (!problem.empty()) {
    // Every argument, beside the format as written: what the conversions
    // made of those they reached may be what was wrong.
    out.assign(format);
    out += " (bad format: ";
    out += problem;
    if (count != 0) {
      out += "; arguments: ";
      AppendArgumentList(out, args, 0, count, nullptr);
    }
    out += ')';
    return out;
  }
  std::size_t unused = 0;
  for (std::size_t k = 0; k < count; ++k) unused += used.get()[k] == 0 ? 1 : 0;
  if (unused != 0) {
    out += unused == 1 ? " (extra argument: " : " (extra arguments: ";
    AppendArgumentList(out, args, 0, count, used.get());
    out += ')';
  }
  return out;
}

void FormatMessageTo(FormatSink& sink, std::string_view format, const FormatArg* args,
                     std::size_t count) {
  sink.Append(MessageText(format, args, count));
}

void AppendValue(FormatSink& sink, const FormatArg& arg, bool quote) {
  std::string text;
  AppendValueTo(text, arg, quote);
  sink.Append(text);
}

}  // namespace runner::internal
