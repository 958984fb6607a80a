// Formatted printing, printf-style, into a new text that is sized first and then
// written once.
//
// fmt::sprintf formats into a buffer of its own, growing it as it goes, and then
// copies the finished result into the text it returns: for a long "%s" argument
// every byte is written two or three times and several blocks are allocated.
// Sprintf makes two passes instead. The first parses the format, adds up what
// each piece will print and keeps the parsed pieces; the text then reserves
// exactly that much, and the second pass appends each piece in place. The
// format is parsed at run time on every call.
//
// The results, and the formats refused with fmt::format_error, are those of
// fmt::sprintf. Only the packing of the arguments is a template, here; the
// engine behind it is compiled once, in sprintf.cc.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

namespace text {

namespace sprintf_internal {

// An argument as the formatter sees it. Integers keep the width class that the
// length modifiers and the conversion letter work from: narrower integers travel
// as int or unsigned, wider ones as long long or unsigned long long.
struct Arg {
  enum class Kind : unsigned char {
    kInt,
    kUInt,
    kLongLong,
    kULongLong,
    kBool,
    kChar,
    kFloat,
    kDouble,
    kLongDouble,
    kCString,  // may be null; read only up to the precision when one is given
    kString,
    kPointer,
  };

  Kind kind;
  union {
    long long i;           // kInt, kLongLong, kChar
    unsigned long long u;  // kUInt, kULongLong, kBool
    float f;
    double d;
    const long double* ld;  // the caller's, alive for the whole call
    const char* cs;
    struct {
      const char* data;
      std::size_t size;
    } s;
    const void* p;
  };

  bool IsIntegral() const { return kind <= Kind::kChar; }
  bool IsArithmetic() const { return kind <= Kind::kLongDouble; }
  bool IsZeroInteger() const {
    return IsIntegral() &&
           (kind == Kind::kInt || kind == Kind::kLongLong || kind == Kind::kChar ? i == 0 : u == 0);
  }
};

template <typename T>
inline constexpr bool kUnsupported = false;

// The argument kind of a value, the same classes the replaced engine used.
template <typename T>
Arg MakeArg(const T& value) {
  using U = std::remove_cv_t<T>;
  Arg arg;
  if constexpr (std::is_same_v<U, bool>) {
    arg.kind = Arg::Kind::kBool;
    arg.u = value ? 1 : 0;
  } else if constexpr (std::is_same_v<U, char>) {
    arg.kind = Arg::Kind::kChar;
    arg.i = value;
  } else if constexpr (std::is_same_v<U, wchar_t> || std::is_same_v<U, char8_t> ||
                       std::is_same_v<U, char16_t> || std::is_same_v<U, char32_t>) {
    static_assert(kUnsupported<T>, "only char text can be printed into a char text");
  } else if constexpr (std::is_integral_v<U>) {
    static_assert(sizeof(U) <= sizeof(long long), "128-bit integers are not supported");
    if constexpr (std::is_signed_v<U>) {
      arg.kind = sizeof(U) <= sizeof(int) ? Arg::Kind::kInt : Arg::Kind::kLongLong;
      arg.i = value;
    } else {
      arg.kind = sizeof(U) <= sizeof(unsigned) ? Arg::Kind::kUInt : Arg::Kind::kULongLong;
      arg.u = value;
    }
  } else if constexpr (std::is_enum_v<U> && std::is_convertible_v<U, int>) {
    return MakeArg(static_cast<std::underlying_type_t<U>>(value));
  } else if constexpr (std::is_same_v<U, float>) {
    arg.kind = Arg::Kind::kFloat;
    arg.f = value;
  } else if constexpr (std::is_same_v<U, double>) {
    arg.kind = Arg::Kind::kDouble;
    arg.d = value;
  } else if constexpr (std::is_same_v<U, long double>) {
    arg.kind = Arg::Kind::kLongDouble;
    arg.ld = &value;
  } else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*> ||
                       (std::is_array_v<U> &&
                        std::is_same_v<std::remove_cv_t<std::remove_extent_t<U>>, char>)) {
    // A character array is a C string too: it ends at its first NUL, and a
    // precision counts bytes of it.
    arg.kind = Arg::Kind::kCString;
    arg.cs = value;  // an array decays here
  } else if constexpr (std::is_same_v<U, std::nullptr_t> || std::is_same_v<U, void*> ||
                       std::is_same_v<U, const void*>) {
    arg.kind = Arg::Kind::kPointer;
    arg.p = value;
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    std::string_view text(value);
    arg.kind = Arg::Kind::kString;
    arg.s = {text.data(), text.size()};
  } else {
    static_assert(kUnsupported<T>, "Sprintf cannot print this type");
  }
  return arg;
}

// The engine: formats the `count` arguments at `args` under `format`.
std::string Sprintf(std::string_view format, const Arg* args, std::size_t count);

}  // namespace sprintf_internal

// Formats `args` under the printf-style `format` as fmt::sprintf does, into a new
// text allocated once at its final size. Throws fmt::format_error for a bad
// format or a conversion that does not suit its argument.
template <typename... Args>
std::string Sprintf(std::string_view format, const Args&... args) {
  const sprintf_internal::Arg list[sizeof...(Args) + 1] = {sprintf_internal::MakeArg(args)...};
  return sprintf_internal::Sprintf(format, list, sizeof...(Args));
}

}  // namespace text
