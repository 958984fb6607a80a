// Formatted messages for the handles: printf-style formats over a
// type-erased list of arguments. Only the packing of the arguments is a
// template, here; the engine is compiled once, in the runner. This header is
// kept light on purpose: it is in every test file of every package.
//
// Conversions are those of printf ("%d", "%5.2f", "%s", "%x", "%c", "%p", ...)
// and two of the runner's own: "%q" quotes a text, escaping as the runner's
// report does, and "%v" prints any argument in its default form (a number as
// "%d" or "%g" would, a text unquoted, a bool as true or false, a duration as
// 1.5s, an exception by its message). A format that does not suit its
// arguments never loses them: the message keeps the format and names what was
// wrong and every argument's value.
//
// A type of the package's own prints with "%v" (and "%s") once it offers
//
//   std::string FormatValue(const Point& p);
//
// found beside the type (in its namespace); a type that offers neither that
// nor one of the forms above is refused when the message is compiled.
#pragma once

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
      : text_(text), where_(where) {}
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

// Where a routine's own printer of a type writes (see FormatArg).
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
    kSigned,       // i: every signed integer, as long long; `width` says its own size
    kUnsigned,     // u: every unsigned integer; `width` as above
    kBool,         // u
    kChar,         // i
    kDouble,       // d: float and double
    kLongDouble,   // ld
    kCString,      // cs: may be null
    kString,       // s
    kPointer,      // p
    kDuration,     // i: nanoseconds
    kCustom,       // custom: the type's own printer
  };

  template <typename T>
  FormatArg(const T& value);  // NOLINT: the conversion is the point

  Kind kind() const { return kind_; }
  unsigned char width() const { return width_; }

  union {
    long long i;
    unsigned long long u;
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
      void (*print)(const void* object, FormatSink& sink);
    } custom;
  };

 private:
  Kind kind_;
  unsigned char width_ = 0;
};

namespace internal {

template <typename T>
inline constexpr bool kNotPrintable = false;

template <typename T>
concept HasFormatValue = requires(const T& value) {
  { FormatValue(value).size() };
  { FormatValue(value).data() };
};

template <typename T>
concept IsDuration = requires(const T& value) {
  typename T::rep;
  typename T::period;
  T::period::num;
  T::period::den;
  { value.count() };
};

template <typename T>
concept HasWhat = requires(const T& value) {
  { value.what() } -> std::convertible_to<const char*>;
};

template <typename T>
void PrintWithFormatValue(const void* object, FormatSink& sink) {
  const auto text = FormatValue(*static_cast<const T*>(object));
  sink.Append(std::string_view(text.data(), text.size()));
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
  } else if constexpr (std::is_same_v<U, float> || std::is_same_v<U, double>) {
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
    // Whole nanoseconds; a count that does not fit is cut at the type's ends.
    kind_ = Kind::kDuration;
    const long double ns = static_cast<long double>(value.count()) * U::period::num *
                           1000000000.0L / U::period::den;
    i = ns >= 9.2e18L ? INT64_MAX : ns <= -9.2e18L ? INT64_MIN : static_cast<long long>(ns);
  } else if constexpr (internal::HasWhat<U>) {
    kind_ = Kind::kCString;
    cs = value.what();
  } else {
    static_assert(internal::kNotPrintable<T>,
                  "this type cannot be printed into a message: give it a "
                  "std::string FormatValue(const T&) beside it");
  }
}

namespace internal {

// The engine: the message that `format` makes of the `count` arguments at
// `args`, written to `sink`. Never throws for a bad format.
void FormatMessageTo(FormatSink& sink, std::string_view format, const FormatArg* args,
                     std::size_t count);

}  // namespace internal

}  // namespace runner
