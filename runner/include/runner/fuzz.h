// Fuzz targets: a routine that states seed inputs and the check that one input
// must pass. Every build runs a target as a test, over its seeds and its stored
// inputs; a build with the fuzzing engine also searches for failing inputs
// under -test.fuzz.
//
//   void FuzzParse(runner::FuzzHandle& f) {
//     f.AddSeed(std::string_view("1+2"));
//     f.Fuzz([](runner::TestHandle& t, std::string_view text) {
//       if (auto e = Parse(text)) t.ExpectEqual(Parse(Print(*e)), e);
//     });
//   }
//
// The check takes the test handle and then either the input's bytes (one
// std::span<const std::uint8_t>, std::string_view or std::string) or a few
// typed values made from them. An input always holds raw bytes; typed values
// are read from its front, in order:
//   - an integer of N bytes (any width, signed or not): the next N bytes,
//     little-endian, two's complement;
//   - bool: the next byte, true when it is odd;
//   - float, double: the next 4 or 8 bytes as the little-endian bits of the
//     IEEE value;
//   - a text (std::string, std::string_view) or bytes (std::span<const
//     std::uint8_t>): as the last value, every byte that is left; before the
//     last, a 4-byte little-endian length, then that many bytes.
// Bytes missing at the end read as zeros, and a length beyond what is left is
// cut to it, so every input gives values. AddSeed takes values of the check's
// types, in its order, and writes them in this form.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "runner/handles.h"

namespace runner {

class FuzzHandle;

namespace internal {
struct FuzzHandleAccess;

template <typename T>
concept FuzzInteger = std::is_integral_v<T> && !std::is_same_v<T, bool>;
template <typename T>
concept FuzzText = std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view> ||
    std::is_same_v<T, std::span<const std::uint8_t>>;
template <typename T>
concept FuzzValue = FuzzInteger<T> || std::is_same_v<T, bool> || std::is_same_v<T, float> ||
    std::is_same_v<T, double> || FuzzText<T>;

// The kind of a value in a few letters, so that a seed can be matched with the
// check it is for: "i4" a 4-byte signed integer, "u8", "b" bool, "f" float,
// "d" double, "t" text or bytes.
template <typename T>
constexpr std::string_view FuzzKindOf() {
  if constexpr (std::is_same_v<T, bool>) {
    return "b";
  } else if constexpr (FuzzInteger<T>) {
    constexpr bool s = std::is_signed_v<T>;
    if constexpr (sizeof(T) == 1) return s ? "i1" : "u1";
    if constexpr (sizeof(T) == 2) return s ? "i2" : "u2";
    if constexpr (sizeof(T) == 4) return s ? "i4" : "u4";
    if constexpr (sizeof(T) == 8) return s ? "i8" : "u8";
  } else if constexpr (std::is_same_v<T, float>) {
    return "f";
  } else if constexpr (std::is_same_v<T, double>) {
    return "d";
  } else {
    return "t";
  }
}

// A seed's value as the encoding takes it: any text as text.
template <typename T>
using FuzzSeedValue = std::conditional_t<std::is_convertible_v<const T&, std::string_view>,
                                         std::string_view, std::remove_cvref_t<T>>;

// Reads values from an input's bytes, front to back.
class FuzzReader {
 public:
  explicit FuzzReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  template <typename T>
  T Read(bool last) {
    if constexpr (std::is_same_v<T, bool>) {
      return (Unsigned(1) & 1) != 0;
    } else if constexpr (FuzzInteger<T>) {
      return static_cast<T>(static_cast<std::make_unsigned_t<T>>(Unsigned(sizeof(T))));
    } else if constexpr (std::is_same_v<T, float>) {
      return std::bit_cast<float>(static_cast<std::uint32_t>(Unsigned(4)));
    } else if constexpr (std::is_same_v<T, double>) {
      return std::bit_cast<double>(Unsigned(8));
    } else {
      const std::size_t left = bytes_.size() - pos_;
      std::size_t length = left;
      if (!last) length = static_cast<std::size_t>(Unsigned(4));
      const std::size_t take = length < bytes_.size() - pos_ ? length : bytes_.size() - pos_;
      const std::span<const std::uint8_t> part = bytes_.subspan(pos_, take);
      pos_ += take;
      if constexpr (std::is_same_v<T, std::span<const std::uint8_t>>) {
        return part;
      } else {
        return T(reinterpret_cast<const char*>(part.data()), part.size());
      }
    }
  }

 private:
  // `width` bytes, little-endian; those past the end count as zeros.
  std::uint64_t Unsigned(std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i, ++pos_) {
      if (pos_ < bytes_.size()) value |= std::uint64_t{bytes_[pos_]} << (8 * i);
    }
    if (pos_ > bytes_.size()) pos_ = bytes_.size();
    return value;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// Appends `value` to `out` in the form FuzzReader reads.
template <typename T>
void FuzzWrite(std::string& out, const T& value, bool last) {
  const auto put = [&out](std::uint64_t bits, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) out += static_cast<char>((bits >> (8 * i)) & 0xff);
  };
  if constexpr (std::is_same_v<T, bool>) {
    put(value ? 1 : 0, 1);
  } else if constexpr (FuzzInteger<T>) {
    put(static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<T>>(value)), sizeof(T));
  } else if constexpr (std::is_same_v<T, float>) {
    put(std::bit_cast<std::uint32_t>(value), 4);
  } else if constexpr (std::is_same_v<T, double>) {
    put(std::bit_cast<std::uint64_t>(value), 8);
  } else {
    const std::string_view text(reinterpret_cast<const char*>(value.data()), value.size());
    if (!last) put(text.size(), 4);
    out += text;
  }
}

// The bytes and kinds of a list of values.
template <typename... T>
std::string FuzzEncode(const T&... values) {
  std::string out;
  std::size_t index = 0;
  (FuzzWrite(out, values, ++index == sizeof...(T)), ...);
  return out;
}
template <typename... T>
std::string FuzzKinds() {
  std::string kinds;
  ((kinds += kinds.empty() ? "" : ",", kinds += FuzzKindOf<T>()), ...);
  return kinds;
}

// The values a check takes after its test handle, as plain types.
template <typename... T>
struct FuzzArgs {};
template <typename F>
struct FuzzCheckTraits : FuzzCheckTraits<decltype(&F::operator())> {};
template <typename R, typename... A>
struct FuzzCheckTraits<R (*)(TestHandle&, A...)> {
  using Args = FuzzArgs<std::remove_cvref_t<A>...>;
};
template <typename R, typename... A>
struct FuzzCheckTraits<R (*)(TestHandle&, A...) noexcept>
    : FuzzCheckTraits<R (*)(TestHandle&, A...)> {};
template <typename R, typename... A>
struct FuzzCheckTraits<R(TestHandle&, A...)> : FuzzCheckTraits<R (*)(TestHandle&, A...)> {};
template <typename R, typename C, typename... A>
struct FuzzCheckTraits<R (C::*)(TestHandle&, A...)> : FuzzCheckTraits<R (*)(TestHandle&, A...)> {};
template <typename R, typename C, typename... A>
struct FuzzCheckTraits<R (C::*)(TestHandle&, A...) const>
    : FuzzCheckTraits<R (*)(TestHandle&, A...)> {};
template <typename R, typename C, typename... A>
struct FuzzCheckTraits<R (C::*)(TestHandle&, A...) noexcept>
    : FuzzCheckTraits<R (*)(TestHandle&, A...)> {};
template <typename R, typename C, typename... A>
struct FuzzCheckTraits<R (C::*)(TestHandle&, A...) const noexcept>
    : FuzzCheckTraits<R (*)(TestHandle&, A...)> {};

template <typename Check, typename... V, std::size_t... I>
void FuzzDecodeAndCall(Check& check, TestHandle& t, std::span<const std::uint8_t> input,
                       FuzzArgs<V...>, std::index_sequence<I...>) {
  FuzzReader reader(input);
  // Braces keep the order: values are read front to back.
  std::tuple<V...> values{reader.Read<V>(I + 1 == sizeof...(V))...};
  std::apply([&](V&... v) { check(t, v...); }, values);
}
template <typename Check, typename... V>
void FuzzDecodeAndCall(Check& check, TestHandle& t, std::span<const std::uint8_t> input,
                       FuzzArgs<V...> args) {
  FuzzDecodeAndCall(check, t, input, args, std::index_sequence_for<V...>{});
}
}  // namespace internal

// Passed to a fuzz target's routine, which states its seeds and its check. The
// runner owns it; the check lives as long as the runner needs it.
class FuzzHandle {
 public:
  FuzzHandle(const FuzzHandle&) = delete;
  FuzzHandle& operator=(const FuzzHandle&) = delete;
  ~FuzzHandle();

  // Adds a seed input: values of the check's types, in its order (a text
  // literal stands for std::string_view or std::string). Seeds come before
  // Fuzz, which checks their types.
  template <typename... Values>
  void AddSeed(const Values&... values) {
    static_assert(sizeof...(Values) > 0, "AddSeed needs at least one value");
    static_assert((internal::FuzzValue<internal::FuzzSeedValue<Values>> && ...),
                  "a seed value must be an integer, bool, float, double, text or "
                  "std::span<const std::uint8_t>");
    AddSeedBytes(internal::FuzzEncode(internal::FuzzSeedValue<Values>(values)...),
                 internal::FuzzKinds<internal::FuzzSeedValue<Values>...>());
  }

  // States the check each input must pass: `check(t, values...)` with the
  // input's test handle and its values. Call it once, after the seeds.
  template <typename Check>
  void Fuzz(Check check, std::source_location where = std::source_location::current()) {
    using C = std::decay_t<Check>;
    SetCheck(new C(std::move(check)), &RunCheck<C>, &FreeCheck<C>,
             KindsOf(typename internal::FuzzCheckTraits<C>::Args{}), where);
  }

 private:
  friend struct internal::FuzzHandleAccess;
  FuzzHandle() = default;

  template <typename... V>
  static std::string KindsOf(internal::FuzzArgs<V...>) {
    static_assert(sizeof...(V) > 0,
                  "the check takes the test handle and at least one value: the input's bytes "
                  "or values made from them");
    static_assert((internal::FuzzValue<V> && ...),
                  "a check's value must be an integer, bool, float, double, std::string, "
                  "std::string_view or std::span<const std::uint8_t>");
    return internal::FuzzKinds<V...>();
  }
  template <typename C>
  static void RunCheck(void* check, TestHandle& t, std::span<const std::uint8_t> input) {
    internal::FuzzDecodeAndCall(*static_cast<C*>(check), t, input,
                                typename internal::FuzzCheckTraits<C>::Args{});
  }
  template <typename C>
  static void FreeCheck(void* check) {
    delete static_cast<C*>(check);
  }

  void AddSeedBytes(std::string bytes, std::string kinds);
  void SetCheck(void* check, void (*run)(void*, TestHandle&, std::span<const std::uint8_t>),
                void (*free)(void*), std::string kinds, std::source_location where);

  struct Seed {
    std::string bytes;
    std::string kinds;
  };
  struct Problem {
    std::source_location where;
    std::string text;
  };
  std::vector<Seed> seeds_;
  std::vector<Problem> problems_;
  void* check_ = nullptr;
  void (*run_check_)(void*, TestHandle&, std::span<const std::uint8_t>) = nullptr;
  void (*free_check_)(void*) = nullptr;
  std::string check_kinds_;
  std::source_location fuzz_where_;
  int fuzz_calls_ = 0;
  int seeds_late_ = 0;
};

}  // namespace runner
