// The engine of formatted printing (see sprintf.h).
//
// Integers, characters, strings and pointers are written here; floating-point
// numbers, and strings whose width or precision counts characters beyond ASCII,
// go through fmt::formatted_size and fmt::format_to with the equivalent
// replacement field, so their digits and display widths are {fmt}'s own. Only
// {fmt}'s public interface is used, so an upgrade cannot break the build or
// change the output through its internals.
#include "text/sprintf.h"

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

#include "text/numeral.h"

namespace text::sprintf_internal {
namespace {

// What a length modifier and the conversion letter make of an integer: `Target`
// is the modifier's type (void when there is none), `U` the argument's own.
// "d" and "i" read it as signed, every other letter as unsigned. A bool printed
// with "s" stays a bool and prints as a word.
template <typename Target, typename U>
Arg ConvertInteger(U value, char type) {
  using T = std::conditional_t<std::is_void_v<Target>, U, Target>;
  const bool is_signed = type == 'd' || type == 'i';
  if constexpr (sizeof(T) <= sizeof(int)) {
    if (is_signed) return MakeArg(static_cast<int>(static_cast<T>(value)));
    if constexpr (std::is_same_v<T, bool>) {
      return MakeArg(static_cast<unsigned>(value));
    } else {
      return MakeArg(static_cast<unsigned>(static_cast<std::make_unsigned_t<T>>(value)));
    }
  } else {
    if (is_signed) return MakeArg(static_cast<long long>(value));
    // Widened from the argument's own width, not the modifier's: "%lu" of an
    // int -1 prints 4294967295.
    if constexpr (std::is_same_v<U, bool>) {
      return MakeArg(value);
    } else {
      return MakeArg(static_cast<std::make_unsigned_t<U>>(value));
    }
  }
}

// Whether a conversion letter without a length modifier leaves the argument as
// it is: a signed letter on a signed int or long long, an unsigned one on an
// unsigned one, and anything that is not an integer.
bool KeepsItsWidth(const Arg& arg, char type) {
  const bool is_signed = type == 'd' || type == 'i';
  switch (arg.kind) {
    case Arg::Kind::kInt:
    case Arg::Kind::kLongLong:
      return is_signed;
    case Arg::Kind::kUInt:
    case Arg::Kind::kULongLong:
      return !is_signed;
    case Arg::Kind::kBool:
    case Arg::Kind::kChar:
      return false;
    default:
      return true;
  }
}

template <typename Target>
void ApplyLength(Arg& arg, char type) {
  switch (arg.kind) {
    case Arg::Kind::kInt:
      arg = ConvertInteger<Target>(static_cast<int>(arg.i), type);
      break;
    case Arg::Kind::kUInt:
      arg = ConvertInteger<Target>(static_cast<unsigned>(arg.u), type);
      break;
    case Arg::Kind::kLongLong:
      arg = ConvertInteger<Target>(arg.i, type);
      break;
    case Arg::Kind::kULongLong:
      arg = ConvertInteger<Target>(arg.u, type);
      break;
    case Arg::Kind::kBool:
      if (type != 's') arg = ConvertInteger<Target>(arg.u != 0, type);
      break;
    case Arg::Kind::kChar:
      arg = ConvertInteger<Target>(static_cast<char>(arg.i), type);
      break;
    default:
      break;
  }
}

enum class Align : unsigned char { kLeft, kRight, kNumeric };  // kNumeric: pad after the sign
enum class Sign : unsigned char { kNone, kPlus, kSpace };

struct Layout {
  int width = 0;
  int precision = -1;
  char fill = ' ';
  Align align = Align::kRight;
  Sign sign = Sign::kNone;
  bool alt = false;
  char type = 0;
};

// A conversion as the second pass needs it: the layout read from the
// format, and the argument as the length modifier and letter made it.
struct Field {
  Layout layout;
  Arg arg;
};

[[noreturn]] void Fail(const char* message) { throw fmt::format_error(message); }

// Digits as a non-negative int; `error_value` when the number does not fit.
int ParseNonNegative(const char*& it, const char* end, int error_value) {
  unsigned value = 0;
  unsigned prev = 0;
  const char* p = it;
  do {
    prev = value;
    value = value * 10 + static_cast<unsigned>(*p - '0');
    ++p;
  } while (p != end && '0' <= *p && *p <= '9');
  const auto digits = p - it;
  it = p;
  constexpr int kSafeDigits = std::numeric_limits<int>::digits10;
  if (digits <= kSafeDigits) return static_cast<int>(value);
  const unsigned long long wide = prev * 10ull + static_cast<unsigned>(p[-1] - '0');
  return digits == kSafeDigits + 1 && wide <= static_cast<unsigned>(INT32_MAX)
             ? static_cast<int>(value)
             : error_value;
}

bool IsPresentationType(char c) {
  switch (c) {
    case 'd':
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
    case '?':
      return true;
    default:
      return false;
  }
}

// A character that may start a conversion but is none of its
// position, flags, width, precision or length modifier.
bool IsBare(char c) {
  if (c >= '0' && c <= '9') return false;
  switch (c) {
    case '-':
    case '+':
    case ' ':
    case '#':
    case '.':
    case '*':
    case 'h':
    case 'l':
    case 'j':
    case 'z':
    case 't':
    case 'L':
      return false;
    default:
      return true;
  }
}

bool IsAscii(const char* data, std::size_t size) {
  unsigned char any = 0;
  for (std::size_t k = 0; k < size; ++k) any |= static_cast<unsigned char>(data[k]);
  return any < 0x80;
}

int CountDigits(unsigned long long value, int base_bits) {
  int n = 1;
  if (base_bits == 0) {
    while (value >= 10) {
      value /= 10;
      ++n;
    }
  } else {
    while ((value >>= base_bits) != 0) ++n;
  }
  return n;
}

// The first pass: how long the text will be.
class Measure {
 public:
  std::size_t size() const { return size_; }
  void Text(const char*, std::size_t n) { size_ += n; }
  void Fill(std::size_t n, char) { size_ += n; }
  void Digits(unsigned long long, int, int count, bool) {
    size_ += static_cast<std::size_t>(count);
  }
  template <typename T>
  void Delegate(std::string_view field_format, const T& value) {
    size_ += fmt::formatted_size(fmt::runtime(field_format), value);
  }

 private:
  std::size_t size_ = 0;
};

// The second pass: appends each piece to a text that already holds the room.
class Write {
 public:
  explicit Write(std::string& text) : text_(text) {}
  void Text(const char* data, std::size_t n) {
    if (n != 0) text_.append(data, n);
  }
  void Fill(std::size_t n, char c) {
    if (n != 0) text_.append(n, c);
  }
  // `count` digits of `value` in base 10 (base_bits 0), 2, 8 or 16.
  void Digits(unsigned long long value, int base_bits, int count, bool upper) {
    char digits[64];
    char* p = digits + count;
    if (base_bits == 0) {
      DecimalDigitsBefore(p, value);
    } else {
      const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
      const unsigned mask = (1u << base_bits) - 1;
      do {
        *--p = set[value & mask];
        value >>= base_bits;
      } while (value != 0);
    }
    text_.append(digits, static_cast<std::size_t>(count));
  }
  template <typename T>
  void Delegate(std::string_view field_format, const T& value) {
    fmt::format_to(std::back_inserter(text_), fmt::runtime(field_format), value);
  }

 private:
  std::string& text_;
};

// Pads a piece of `size` columns to the width: after it when left-aligned,
// before it otherwise.
template <typename Out, typename Body>
void Padded(Out& out, const Layout& layout, std::size_t size, Body body) {
  const std::size_t width = static_cast<std::size_t>(layout.width);
  const std::size_t padding = width > size ? width - size : 0;
  if (layout.align != Align::kLeft) out.Fill(padding, layout.fill);
  body();
  if (layout.align == Align::kLeft) out.Fill(padding, layout.fill);
}

template <typename Out>
void Bytes(Out& out, const Layout& layout, std::string_view bytes) {
  Padded(out, layout, bytes.size(), [&] { out.Text(bytes.data(), bytes.size()); });
}

template <typename Out>
void Integer(Out& out, const Layout& layout, bool negative, unsigned long long magnitude) {
  char prefix[3];
  std::size_t prefix_size = 0;
  if (negative) {
    prefix[prefix_size++] = '-';
  } else if (layout.sign != Sign::kNone) {
    prefix[prefix_size++] = layout.sign == Sign::kPlus ? '+' : ' ';
  }
  int base_bits = 0;
  bool upper = false;
  int digits = 0;
  switch (layout.type) {
    case 'd':
      digits = CountDigits(magnitude, 0);
      break;
    case 'x':
    case 'X':
    case 'b':
    case 'B':
      upper = layout.type == 'X' || layout.type == 'B';
      base_bits = layout.type == 'x' || layout.type == 'X' ? 4 : 1;
      digits = CountDigits(magnitude, base_bits);
      if (layout.alt) {
        prefix[prefix_size++] = '0';
        prefix[prefix_size++] = layout.type;
      }
      break;
    case 'o':
      base_bits = 3;
      digits = CountDigits(magnitude, base_bits);
      // The leading zero counts as a digit, so a precision that already gives
      // one makes it unnecessary.
      if (layout.alt && layout.precision <= digits && magnitude != 0) prefix[prefix_size++] = '0';
      break;
    default:
      Fail("invalid type specifier");
  }
  std::size_t size = prefix_size + static_cast<std::size_t>(digits);
  std::size_t zeros = 0;
  if (layout.align == Align::kNumeric) {
    const std::size_t width = static_cast<std::size_t>(layout.width);
    if (width > size) {
      zeros = width - size;
      size = width;
    }
  } else if (layout.precision > digits) {
    zeros = static_cast<std::size_t>(layout.precision - digits);
    size = prefix_size + static_cast<std::size_t>(layout.precision);
  }
  Padded(out, layout, size, [&] {
    out.Text(prefix, prefix_size);
    out.Fill(zeros, '0');
    out.Digits(magnitude, base_bits, digits, upper);
  });
}

// The replacement field that makes {fmt} write what this
// conversion asks for: "{:" fill-and-align, sign, '#', width, precision, type "}".
// Only what the argument's kind uses is passed, as the other parts are refused
// there for that kind.
std::string_view FieldFormat(char (&buffer)[48], const Layout& layout, bool numeric, char type) {
  char* p = buffer;
  *p++ = '{';
  *p++ = ':';
  if (layout.align == Align::kNumeric) {
    // A bare '0' pads with zeros after the sign.
  } else {
    *p++ = layout.align == Align::kLeft ? '<' : '>';
  }
  if (numeric) {
    if (layout.sign != Sign::kNone) *p++ = layout.sign == Sign::kPlus ? '+' : ' ';
    if (layout.alt) *p++ = '#';
    if (layout.align == Align::kNumeric) *p++ = '0';
  }
  if (layout.width > 0) p = fmt::format_to(p, "{}", layout.width);
  if (layout.precision >= 0) p = fmt::format_to(p, ".{}", layout.precision);
  if (type != 0) *p++ = type;
  *p++ = '}';
  return {buffer, static_cast<std::size_t>(p - buffer)};
}

template <typename Out>
void String(Out& out, const Layout& layout, std::string_view text) {
  if (layout.type == '?') {
    char buffer[48];
    out.Delegate(FieldFormat(buffer, layout, false, '?'), text);
    return;
  }
  if (layout.width == 0 && layout.precision < 0) {
    out.Text(text.data(), text.size());
    return;
  }
  std::size_t size = text.size();
  if (layout.precision >= 0 && static_cast<std::size_t>(layout.precision) < size) {
    size = static_cast<std::size_t>(layout.precision);
  }
  if (!IsAscii(text.data(), size)) {
    // Precision and width count characters and display columns, not bytes.
    char buffer[48];
    out.Delegate(FieldFormat(buffer, layout, false, 0), text);
    return;
  }
  Padded(out, layout, size, [&] { out.Text(text.data(), size); });
}

template <typename Out>
void Pointer(Out& out, const Layout& layout, const void* pointer) {
  const auto address = reinterpret_cast<std::uintptr_t>(pointer);
  const int digits = CountDigits(address, 4);
  Padded(out, layout, static_cast<std::size_t>(digits) + 2, [&] {
    out.Text("0x", 2);
    out.Digits(address, 4, digits, false);
  });
}

template <typename Out>
void FloatingPoint(Out& out, const Layout& layout, const Arg& arg) {
  switch (layout.type) {
    case 'a':
    case 'A':
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
      break;
    default:
      Fail("invalid type specifier");
  }
  char buffer[48];
  std::string_view field_format = FieldFormat(buffer, layout, true, layout.type);
  if (arg.kind == Arg::Kind::kFloat) {
    out.Delegate(field_format, arg.f);
  } else if (arg.kind == Arg::Kind::kDouble) {
    out.Delegate(field_format, arg.d);
  } else {
    out.Delegate(field_format, *arg.ld);
  }
}

template <typename Out>
void Argument(Out& out, const Layout& layout, const Arg& arg) {
  if (layout.width == 0 && layout.precision < 0 && layout.sign == Sign::kNone && !layout.alt &&
      layout.type == 'd') {
    // Nothing to pad or prefix: the digits, after a minus sign if any.
    if (arg.kind == Arg::Kind::kInt || arg.kind == Arg::Kind::kLongLong) {
      auto magnitude = static_cast<unsigned long long>(arg.i);
      if (arg.i < 0) {
        out.Text("-", 1);
        magnitude = 0 - magnitude;
      }
      out.Digits(magnitude, 0, CountDigits(magnitude, 0), false);
      return;
    }
    if (arg.kind == Arg::Kind::kUInt || arg.kind == Arg::Kind::kULongLong) {
      out.Digits(arg.u, 0, CountDigits(arg.u, 0), false);
      return;
    }
  }
  switch (arg.kind) {
    case Arg::Kind::kInt:
    case Arg::Kind::kLongLong: {
      const bool negative = arg.i < 0;
      const auto magnitude = static_cast<unsigned long long>(arg.i);
      Integer(out, layout, negative, negative ? 0 - magnitude : magnitude);
      return;
    }
    case Arg::Kind::kUInt:
    case Arg::Kind::kULongLong:
      Integer(out, layout, false, arg.u);
      return;
    case Arg::Kind::kBool:
      if (layout.type == 's') {
        Bytes(out, layout, arg.u != 0 ? "true" : "false");
      } else {
        Integer(out, layout, false, arg.u);
      }
      return;
    case Arg::Kind::kChar: {
      if (layout.type != 'c') {
        Integer(out, layout, arg.i < 0,
                arg.i < 0 ? 0 - static_cast<unsigned long long>(arg.i)
                          : static_cast<unsigned long long>(arg.i));
        return;
      }
      // A character takes no sign, prefix or zero padding.
      Layout padding = layout;
      if (padding.align == Align::kNumeric) padding.align = Align::kRight;
      padding.fill = ' ';
      Padded(out, padding, 1, [&] {
        const char c = static_cast<char>(arg.i);
        out.Text(&c, 1);
      });
      return;
    }
    case Arg::Kind::kFloat:
    case Arg::Kind::kDouble:
    case Arg::Kind::kLongDouble:
      FloatingPoint(out, layout, arg);
      return;
    case Arg::Kind::kCString:
      if (arg.cs == nullptr) {
        Bytes(out, layout, layout.type == 'p' ? "(nil)" : "(null)");
      } else if (layout.type == 'p') {
        Pointer(out, layout, arg.cs);
      } else if (layout.type == 's' || layout.type == '?') {
        String(out, layout, arg.cs);
      } else {
        Fail("invalid type specifier");
      }
      return;
    case Arg::Kind::kString:
      if (layout.type != 's' && layout.type != '?') Fail("invalid type specifier");
      String(out, layout, {arg.s.data, arg.s.size});
      return;
    case Arg::Kind::kPointer:
      if (arg.p == nullptr) {
        Bytes(out, layout, "(nil)");
      } else if (layout.type == 'p') {
        Pointer(out, layout, arg.p);
      } else {
        Fail("invalid type specifier");
      }
      return;
  }
}

// Hands out the arguments in order, or by position ("%2$d"); a format uses one
// way or the other, never both.
class ArgList {
 public:
  ArgList(const Arg* args, std::size_t count) : args_(args), count_(count) {}

  // `position` counts from 1; -1 asks for the next argument in order.
  const Arg& Get(int position) {
    std::size_t index;
    if (position < 0) {
      if (next_ < 0) Fail("cannot switch from manual to automatic argument indexing");
      index = static_cast<std::size_t>(next_++);
    } else {
      if (next_ > 0) Fail("cannot switch from automatic to manual argument indexing");
      next_ = -1;
      index = static_cast<std::size_t>(position) - 1;
      if (position == 0) index = count_;
    }
    if (index >= count_) Fail("argument not found");
    return args_[index];
  }

 private:
  const Arg* args_;
  std::size_t count_;
  int next_ = 0;
};

void ParseFlags(Layout& layout, const char*& it, const char* end) {
  for (; it != end; ++it) {
    switch (*it) {
      case '-':
        layout.align = Align::kLeft;
        break;
      case '+':
        layout.sign = Sign::kPlus;
        break;
      case '0':
        layout.fill = '0';
        break;
      case ' ':
        if (layout.sign != Sign::kPlus) layout.sign = Sign::kSpace;
        break;
      case '#':
        layout.alt = true;
        break;
      default:
        return;
    }
  }
}

int WidthFrom(const Arg& arg, Layout& layout) {
  if (!arg.IsIntegral()) Fail("width is not integer");
  unsigned long long width;
  if (arg.kind == Arg::Kind::kInt || arg.kind == Arg::Kind::kLongLong ||
      arg.kind == Arg::Kind::kChar) {
    width = static_cast<unsigned long long>(arg.i);
    if (arg.i < 0) {
      layout.align = Align::kLeft;
      width = 0 - width;
    }
  } else {
    width = arg.u;
  }
  if (width > static_cast<unsigned long long>(INT32_MAX)) Fail("number is too big");
  return static_cast<int>(width);
}

int PrecisionFrom(const Arg& arg) {
  if (!arg.IsIntegral()) Fail("precision is not integer");
  if (arg.kind == Arg::Kind::kInt || arg.kind == Arg::Kind::kLongLong ||
      arg.kind == Arg::Kind::kChar) {
    if (arg.i > INT32_MAX || arg.i < INT32_MIN) Fail("number is too big");
    return arg.i < 0 ? 0 : static_cast<int>(arg.i);
  }
  if (arg.u > static_cast<unsigned long long>(INT32_MAX)) Fail("number is too big");
  return static_cast<int>(arg.u);
}

// Position ("N$"), flags and width. Returns the position, or -1 for the next
// argument.
int ParseHeader(Layout& layout, const char*& it, const char* end, ArgList& args) {
  int position = -1;
  const char c = *it;
  if (c >= '0' && c <= '9') {
    const int value = ParseNonNegative(it, end, -1);
    if (it != end && *it == '$') {
      ++it;
      position = value != -1 ? value : INT32_MAX;
    } else {
      if (c == '0') layout.fill = '0';
      if (value != 0) {
        // A width, and no flags may follow it.
        if (value == -1) Fail("number is too big");
        layout.width = value;
        return position;
      }
    }
  }
  ParseFlags(layout, it, end);
  if (it != end) {
    if (*it >= '0' && *it <= '9') {
      layout.width = ParseNonNegative(it, end, -1);
      if (layout.width == -1) Fail("number is too big");
    } else if (*it == '*') {
      ++it;
      layout.width = WidthFrom(args.Get(-1), layout);
    }
  }
  return position;
}

// Runs the format over the arguments, handing each piece of literal text and
// each conversion, with its argument as the conversion reads it, to `out`.
template <typename Out>
void Format(std::string_view format, const Arg* arg_data, std::size_t arg_count, Out& out) {
  ArgList args(arg_data, arg_count);
  const char* start = format.data();
  const char* it = start;
  const char* const end = start + format.size();
  while (it != end) {
    // Formats are short: a plain scan beats a library call here.
    const char* percent = it;
    while (percent != end && *percent != '%') ++percent;
    if (percent == end) {
      it = end;
      break;
    }
    it = percent + 1;
    if (it != end && *it == '%') {
      out.Text(start, static_cast<std::size_t>(it - start));  // up to and with one '%'
      start = ++it;
      continue;
    }
    out.Text(start, static_cast<std::size_t>(percent - start));
    if (it == end) Fail("invalid format string");

    // Parsed in place, into the storage that keeps it for the second pass.
    Field& field = out.Slot();
    Layout& layout = field.layout;
    Arg& arg = field.arg;
    if (IsBare(*it)) {
      // The common case, such as "%s" or "%d": nothing between the '%' and
      // the conversion letter, so the defaults stand.
      arg = args.Get(-1);
      if (!KeepsItsWidth(arg, *it)) ApplyLength<void>(arg, *it);
    } else {
      const int position = ParseHeader(layout, it, end, args);
      if (position == 0) Fail("argument not found");
      if (it != end && *it == '.') {
        ++it;
        const char p = it != end ? *it : 0;
        if ('0' <= p && p <= '9') {
          layout.precision = ParseNonNegative(it, end, 0);
        } else if (p == '*') {
          ++it;
          layout.precision = PrecisionFrom(args.Get(-1));
        } else {
          layout.precision = 0;
        }
      }

      arg = args.Get(position);
      // A precision gives integers their minimum digits, so '0' no longer pads.
      if (layout.precision >= 0 && arg.IsIntegral()) layout.fill = ' ';
      if (layout.precision >= 0 && arg.kind == Arg::Kind::kCString) {
        // Read no further than the precision: the characters need not end in NUL.
        std::string_view text = "(null)";
        if (arg.cs != nullptr) {
          const void* nul = std::memchr(arg.cs, '\0', static_cast<std::size_t>(layout.precision));
          text = {arg.cs, nul != nullptr
                              ? static_cast<std::size_t>(static_cast<const char*>(nul) - arg.cs)
                              : static_cast<std::size_t>(layout.precision)};
        }
        text = text.substr(0, static_cast<std::size_t>(layout.precision));
        arg = MakeArg(text);
      }
      if (layout.alt && arg.IsZeroInteger()) layout.alt = false;
      if (layout.fill == '0') {
        if (arg.IsArithmetic() && layout.align != Align::kLeft) {
          layout.align = Align::kNumeric;
        } else {
          layout.fill = ' ';
        }
      }

      // The length modifier, applied with the conversion letter that follows it.
      const char length = it != end ? *it : 0;
      const char next = it + 1 < end ? it[1] : 0;
      switch (length) {
        case 'h':
          ++it;
          if (next == 'h') {
            ++it;
            ApplyLength<signed char>(arg, it != end ? *it : 0);
          } else {
            ApplyLength<short>(arg, next);
          }
          break;
        case 'l':
          ++it;
          if (next == 'l') {
            ++it;
            ApplyLength<long long>(arg, it != end ? *it : 0);
          } else {
            ApplyLength<long>(arg, next);
          }
          break;
        case 'j':
          ++it;
          ApplyLength<std::intmax_t>(arg, next);
          break;
        case 'z':
          ++it;
          ApplyLength<std::size_t>(arg, next);
          break;
        case 't':
          ++it;
          ApplyLength<std::ptrdiff_t>(arg, next);
          break;
        case 'L':
          ++it;  // long double arrives as such; nothing to convert
          break;
        default:
          ApplyLength<void>(arg, length);
      }
    }

    if (it == end) Fail("invalid format string");
    char type = *it++;
    if (arg.IsIntegral()) {
      if (type == 'i' || type == 'u') {
        type = 'd';
      } else if (type == 'c') {
        arg = MakeArg(static_cast<char>(arg.kind == Arg::Kind::kInt ||
                                                arg.kind == Arg::Kind::kLongLong ||
                                                arg.kind == Arg::Kind::kChar
                                            ? arg.i
                                            : static_cast<long long>(arg.u)));
      }
    }
    if (!IsPresentationType(type)) Fail("invalid type specifier");
    layout.type = type;
    start = it;
    out.Add(field);
  }
  out.Text(start, static_cast<std::size_t>(it - start));
}

// Writes each piece as it comes: the second pass, when the first could not
// keep the whole plan.
class WriteDirectly {
 public:
  explicit WriteDirectly(std::string& text) : write_(text) {}
  void Text(const char* data, std::size_t n) { write_.Text(data, n); }
  Field& Slot() {
    field_ = Field();
    return field_;
  }
  void Add(const Field& field) { Argument(write_, field.layout, field.arg); }

 private:
  Write write_;
  Field field_;
};

// The first pass: adds up the size of every piece and keeps the pieces, so
// that the second pass writes them without reading the format again. A format
// with more pieces than fit here is read again instead.
class Plan {
 public:
  Plan() {}

  std::size_t size() const { return measure_.size(); }

  void Text(const char* data, std::size_t n) {
    if (n == 0) return;
    measure_.Text(data, n);
    if (count_ < kPieces) {
      Piece* piece = new (&pieces_[count_]) Piece;
      piece->text = data;
      piece->text_size = n;
    }
    ++count_;
  }

  Field& Slot() {
    if (count_ >= kPieces) {
      spare_ = Field();
      return spare_;
    }
    Piece* piece = new (&pieces_[count_]) Piece;
    piece->text = nullptr;
    return piece->field;
  }

  void Add(const Field& field) {
    Argument(measure_, field.layout, field.arg);
    ++count_;
  }

  // Writes the pieces kept; false when they are not all of them.
  bool WriteTo(std::string& text) const {
    if (count_ > kPieces) return false;
    Write write(text);
    for (std::size_t k = 0; k < count_; ++k) {
      const Piece& piece = pieces_[k];
      if (piece.text != nullptr) {
        write.Text(piece.text, piece.text_size);
      } else {
        Argument(write, piece.field.layout, piece.field.arg);
      }
    }
    return true;
  }

 private:
  struct Piece {
    const char* text;  // literal text, or null for a conversion
    std::size_t text_size;
    Field field;
  };
  static constexpr std::size_t kPieces = 16;

  Measure measure_;
  std::size_t count_ = 0;
  Field spare_;
  // Each piece is constructed as it is kept: most calls use two or three.
  union {
    Piece pieces_[kPieces];
  };
};

}  // namespace

std::string Sprintf(std::string_view format, const Arg* args, std::size_t count) {
  Plan plan;
  Format(format, args, count, plan);
  std::string text;
  text.reserve(plan.size());
  if (!plan.WriteTo(text)) {
    WriteDirectly write(text);
    Format(format, args, count, write);
  }
  return text;
}

}  // namespace text::sprintf_internal
