// Formatted messages for the handles: printf-style formats over a
// type-erased list of arguments. Only the packing of the arguments is a
// template, here; the engine is compiled once, in the runner. This header is
// kept light on purpose: it is in every test file of every package.
//
// Conversions are those of printf ("%d", "%5.2f", "%s", "%x", "%c", "%p",
// "%2$s", "%*d", ...), with the results that printf's letters give, and two of
// the runner's own:
//
//   %v  any argument in its default form: an integer in decimal, a bool as
//       true or false, a char as itself, a floating-point number in the
//       shortest form that reads back to the same value (fixed or exponent,
//       whichever is shorter: 0.1, 100, 1e+21; with a precision, as "%g"
//       with it), a text as it is, a null C string as (null), a pointer as
//       "%p" (0x7ffc..., a null one (nil)), a duration as the runner writes
//       spans (1.5s, 300ms, 1m0s), an exception by its message, an error code
//       by its message(), a range as [1 2 3], a pair as (1, a), an optional as
//       its value or nullopt, and a type of the package's own by its printer.
//   %q  a text in double quotes, escaped as the runner quotes names: a
//       backslash before '"' and '\', and \n, \t, \xHH, \uHHHH... for what
//       does not print. A char or an integer is a character literal ('a',
//       '\n', '\'', '\xe9' for a char's byte 0xE9, '\u00e9' for the integer
//       0xE9). In a range, a pair or an optional, the texts and chars are
//       quoted and the rest is as "%v". A type of the package's own is its
//       printer's text, quoted.
//
// "%s" of a text is printf's; of anything else it is the "%v" text, laid out
// as "%s" lays out a text. "%d" of a bool prints 1 or 0, as printf does.
// Width, precision and flags apply to "%v" as to the printf conversion the
// kind stands for ("%05v" of 42 is 00042), and to "%q", and to "%v" of the
// kinds that have none, as to "%s" of the text they make. Length modifiers
// ("%lv") are read and have no effect on "%v" and "%q".
//
// A format that does not suit its arguments never loses them, and never
// throws:
//   - a conversion that is unknown, unfinished, or that cannot print its
//     argument (such as "%d" of a text or "%q" of a bool), a lone '%' at the
//     end, or a position of 0: the message is the format as written, then
//     what was wrong and every argument, texts and chars quoted:
//       got %z (bad format: unknown conversion 'z'; arguments: "abc", 42)
//   - too few arguments: each conversion that has none stays, marked, and
//     the rest is formatted:   got "a", want (missing %q)
//   - arguments that no conversion used are listed after the message:
//       done (extra arguments: 42, "x")
//
// A type of the package's own prints with "%v", "%s" and "%q" once it offers
//
//   std::string FormatValue(const Point& p);
//
// found beside the type (in its namespace; any return type with data() and
// size() will do); a type that offers neither that nor one of the forms above
// is refused when the message is compiled.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <source_location>
#include <string_view>
#include <type_traits>

namespace runner {

// A format that remembers the statement which passed it. Taking the location
// as a defaulted constructor parameter evaluates it at the caller, so a
// message names the routine's own line without a macro.
//
// A helper that checks on behalf of its caller reports its caller's line by
// taking the location as its own defaulted last parameter and passing it on:
//
//   void CheckSorted(runner::TestHandle& t, std::span<const int> v,
//                    std::source_location where = std::source_location::current()) {
//     if (!std::is_sorted(v.begin(), v.end())) t.Failf({"not sorted: %v", where}, v.size());
//   }
class FormatAt {
 public:
  FormatAt(const char* text, std::source_location where = std::source_location::current())
      : text_(text != nullptr ? text : ""), where_(where) {}
  FormatAt(std::string_view text, std::source_location where = std::source_location::current())
      : text_(text), where_(where) {}
  // Any text that converts to a view, std::string among them.
  template <typename Text>
  requires(std::is_convertible_v<const Text&, std::string_view> &&
           !std::is_convertible_v<const Text&, const char*>)
      FormatAt(const Text& text, std::source_location where = std::source_location::current())
      : text_(text), where_(where) {}

  std::string_view text() const { return text_; }
  const std::source_location& where() const { return where_; }

 private:
  std::string_view text_;
  std::source_location where_;
};

// Where a printer of a type writes (see FormatArg).
class FormatSink {
 public:
  virtual void Append(std::string_view text) = 0;

 protected:
  ~FormatSink() = default;
};

// One argument of a message, by reference to the caller's value: it lives as
// long as the call that formats it.
class FormatArg {
 public:
  enum class Kind : unsigned char {
    kSigned,      // i: every signed integer, as long long; `width` says its own size
    kUnsigned,    // u: every unsigned integer; `width` as above
    kBool,        // u
    kChar,        // i
    kFloat,       // f: kept apart from double, so that "%v" of 0.1f is 0.1
    kDouble,      // d
    kLongDouble,  // ld
    kCString,     // cs: may be null; also an exception's what()
    kString,      // s
    kPointer,     // p
    kDuration,    // i: nanoseconds, cut at the ends of the range
    kCustom,      // custom: the value prints itself (its FormatValue, a range, ...)
  };

  template <typename T>
  FormatArg(const T& value);  // NOLINT: the conversion is the point

  Kind kind() const { return kind_; }
  unsigned char width() const { return width_; }

  union {
    long long i;
    unsigned long long u;
    float f;
    double d;
    const long double* ld;
    const char* cs;
    struct {
      const char* data;
      std::size_t size;
    } s;
    const void* p;
    struct {
      const void* object;
      // Writes the "%v" form of `object`, with its texts and chars quoted
      // as "%q" quotes them when `quote` is set.
      void (*print)(const void* object, FormatSink& sink, bool quote);
    } custom;
  };

 private:
  Kind kind_;
  unsigned char width_ = 0;
};

namespace internal {

// The engine: the message that `format` makes of the `count` arguments at
// `args`, written to `sink`. Never throws for a bad format.
void FormatMessageTo(FormatSink& sink, std::string_view format, const FormatArg* args,
                     std::size_t count);

// Writes the "%v" form of `arg` (see FormatArg::custom's print), for the
// printers of the composite kinds below.
void AppendValue(FormatSink& sink, const FormatArg& arg, bool quote);

template <typename T>
inline constexpr bool kNotPrintable = false;

template <typename T>
concept HasFormatValue = requires(const T& value) {
  {FormatValue(value).size()};
  {FormatValue(value).data()};
};

template <typename T>
concept IsDuration = requires(const T& value) {
  typename T::rep;
  typename T::period;
  T::period::num;
  T::period::den;
  {value.count()};
};

template <typename T>
concept HasWhat = requires(const T& value) {
  { value.what() } -> std::convertible_to<const char*>;
};

// An error code and its like: a message() that gives a text.
template <typename T>
concept HasMessage = requires(const T& value) {
  {value.message().size()};
  {value.message().data()};
};

template <typename T>
concept IsOptional = requires(const T& value) {
  { value.has_value() } -> std::convertible_to<bool>;
  *value;
};

template <typename T>
concept IsPair = requires(const T& value) {
  value.first;
  value.second;
};

// A container or a view: what a range-based for can walk. A type whose
// elements are of its own type (a path) would never end, and is left out.
template <typename T>
concept IsRange = std::is_array_v<T> || requires(const T& value) {
  value.begin() != value.end();
  requires !std::is_same_v<std::remove_cvref_t<decltype(*value.begin())>, T>;
};

template <typename T>
void PrintWithFormatValue(const void* object, FormatSink& sink, bool quote) {
  const auto text = FormatValue(*static_cast<const T*>(object));
  AppendValue(sink, FormatArg(std::string_view(text.data(), text.size())), quote);
}

template <typename T>
void PrintMessage(const void* object, FormatSink& sink, bool quote) {
  const auto text = static_cast<const T*>(object)->message();
  AppendValue(sink, FormatArg(std::string_view(text.data(), text.size())), quote);
}

template <typename T>
void PrintOptional(const void* object, FormatSink& sink, bool quote) {
  const T& value = *static_cast<const T*>(object);
  if (value.has_value()) {
    AppendValue(sink, FormatArg(*value), quote);
  } else {
    sink.Append("nullopt");
  }
}

template <typename T>
void PrintPair(const void* object, FormatSink& sink, bool quote) {
  const T& value = *static_cast<const T*>(object);
  sink.Append("(");
  AppendValue(sink, FormatArg(value.first), quote);
  sink.Append(", ");
  AppendValue(sink, FormatArg(value.second), quote);
  sink.Append(")");
}

template <typename T>
void PrintRange(const void* object, FormatSink& sink, bool quote) {
  sink.Append("[");
  bool first = true;
  for (const auto& element : *static_cast<const T*>(object)) {
    if (!first) sink.Append(" ");
    first = false;
    AppendValue(sink, FormatArg(element), quote);
  }
  sink.Append("]");
}

// A duration in whole nanoseconds, cut at the ends of long long. Exact for
// the integral durations of whole or whole-divided nanoseconds (seconds,
// milliseconds, minutes, ...), which multiply; others go through long double.
template <typename D>
long long DurationNanoseconds(const D& value) {
  using Rep = typename D::rep;
  using Period = typename D::period;
  constexpr long long kMax = 9223372036854775807LL;
  constexpr long long kBillion = 1000000000;
  if constexpr (std::is_integral_v<Rep> && Period::num > 0 && kBillion % Period::den == 0 &&
                Period::num <= kMax / (kBillion / Period::den)) {
    constexpr long long factor = Period::num * (kBillion / Period::den);
    const Rep count = value.count();
    if constexpr (std::is_unsigned_v<Rep>) {
      const auto wide = static_cast<unsigned long long>(count);
      return wide > static_cast<unsigned long long>(kMax / factor)
                 ? kMax
                 : static_cast<long long>(wide) * factor;
    } else {
      const auto wide = static_cast<long long>(count);
      if (wide > kMax / factor) return kMax;
      if (wide < -(kMax / factor)) return -kMax - 1;
      return wide * factor;
    }
  } else {
    const long double ns = static_cast<long double>(value.count()) * Period::num *
                           static_cast<long double>(kBillion) / Period::den;
    if (ns >= 0x1p63L) return kMax;
    if (ns <= -0x1p63L) return -kMax - 1;
    return static_cast<long long>(ns);
  }
}

}  // namespace internal

template <typename T>
FormatArg::FormatArg(const T& value) {
  using U = std::remove_cv_t<T>;
  if constexpr (std::is_same_v<U, bool>) {
    kind_ = Kind::kBool;
    u = value ? 1 : 0;
  } else if constexpr (std::is_same_v<U, char>) {
    kind_ = Kind::kChar;
    i = value;
  } else if constexpr (std::is_same_v<U, wchar_t> || std::is_same_v<U, char8_t> ||
                       std::is_same_v<U, char16_t> || std::is_same_v<U, char32_t>) {
    static_assert(internal::kNotPrintable<T>, "only char text can be printed into a message");
  } else if constexpr (std::is_integral_v<U>) {
    static_assert(sizeof(U) <= sizeof(long long), "128-bit integers cannot be printed");
    width_ = sizeof(U);
    if constexpr (std::is_signed_v<U>) {
      kind_ = Kind::kSigned;
      i = value;
    } else {
      kind_ = Kind::kUnsigned;
      u = value;
    }
  } else if constexpr (std::is_enum_v<U> && !internal::HasFormatValue<U>) {
    *this = FormatArg(static_cast<std::underlying_type_t<U>>(value));
  } else if constexpr (std::is_same_v<U, float>) {
    kind_ = Kind::kFloat;
    f = value;
  } else if constexpr (std::is_same_v<U, double>) {
    kind_ = Kind::kDouble;
    d = value;
  } else if constexpr (std::is_same_v<U, long double>) {
    kind_ = Kind::kLongDouble;
    ld = &value;
  } else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*> ||
                       (std::is_array_v<U> &&
                        std::is_same_v<std::remove_cv_t<std::remove_extent_t<U>>, char>)) {
    kind_ = Kind::kCString;
    cs = value;
  } else if constexpr (std::is_same_v<U, std::nullptr_t>) {
    kind_ = Kind::kPointer;
    p = nullptr;
  } else if constexpr (std::is_pointer_v<U>) {
    kind_ = Kind::kPointer;
    p = static_cast<const void*>(value);
  } else if constexpr (internal::HasFormatValue<U>) {
    kind_ = Kind::kCustom;
    custom = {&value, &internal::PrintWithFormatValue<U>};
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    const std::string_view text(value);
    kind_ = Kind::kString;
    s = {text.data(), text.size()};
  } else if constexpr (internal::IsDuration<U>) {
    if constexpr (std::is_floating_point_v<typename U::rep>) {
      if (value.count() != value.count()) {  // NaN has no span: shown as the number it is
        kind_ = Kind::kDouble;
        d = static_cast<double>(value.count());
        return;
      }
    }
    kind_ = Kind::kDuration;
    i = internal::DurationNanoseconds(value);
  } else if constexpr (internal::HasWhat<U>) {
    kind_ = Kind::kCString;
    cs = value.what();
  } else if constexpr (internal::HasMessage<U>) {
    kind_ = Kind::kCustom;
    custom = {&value, &internal::PrintMessage<U>};
  } else if constexpr (internal::IsOptional<U>) {
    kind_ = Kind::kCustom;
    custom = {&value, &internal::PrintOptional<U>};
  } else if constexpr (internal::IsPair<U>) {
    kind_ = Kind::kCustom;
    custom = {&value, &internal::PrintPair<U>};
  } else if constexpr (internal::IsRange<U>) {
    kind_ = Kind::kCustom;
    custom = {&value, &internal::PrintRange<U>};
  } else {
    static_assert(internal::kNotPrintable<T>,
                  "this type cannot be printed into a message: give it a "
                  "std::string FormatValue(const T&) beside it");
  }
}

}  // namespace runner
