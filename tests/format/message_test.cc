/*
 * Checks how a format and its arguments become a message. Most cases are rows of one table, each
 * formatted as the table is built and compared afterwards with the wanted text; printf-style rows
 * take that text from the text engine, the others spell it out. The rows also cover formats that
 * are malformed or do not fit their arguments, which must still yield a readable message instead
 * of an exception. A last test calls the sink interface directly and counts the writes.
 */
#include "runner/format/message.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "text/sprintf.h"

namespace shapes {

struct Point {
  int x;
  int y;
};

// Lies in the namespace of Point, where argument-dependent lookup can find it from code in other
// namespaces.
std::string FormatValue(const Point& p) {
  return "P(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
}

struct Broken {};

// Stands for a user's printer that fails: the message must report the exception in place of the
// value, not let it escape.
std::string FormatValue(const Broken&) { throw std::runtime_error("no"); }

}  // namespace shapes

namespace runner::internal {
namespace {

using namespace std::chrono_literals;

// The format is kept only to label a failure; got is already the finished text.
struct Case {
  std::string_view format;
  std::string got;
  std::string want;
};

// The wanted text comes first because the arguments to format, of any number and type, have to
// come last.
template <typename... Args>
Case C(std::string want, std::string_view format, const Args&... args) {
  return {format, Formatted(format, args...), std::move(want)};
}

// printf's conversions: exactly what the text engine makes of them.
template <typename... Args>
Case Printf(std::string_view format, const Args&... args) {
  // Both sides get the same arguments, so such a row shows agreement with the engine, not that the
  // engine is right. The first C row of the table spells out a few of the same conversions as a
  // check that does not depend on it.
  return {format, Formatted(format, args...), text::Sprintf(format, args...)};
}

TEST(FormatMessageTest, Table) {
  const shapes::Point point{1, 2};
  const std::vector<int> numbers{1, 2, 3};
  const std::vector<std::string> words{"a", "b c"};
  const std::map<std::string, int> counts{{"a", 1}, {"b", 2}};
  const std::optional<int> none;
  const std::optional<int> five = 5;
  const std::string quoted = R"(say "hi" \ bye)";
  const long double one_and_a_half = 1.5L;
  // A made-up address that is only printed, never read through, so that its text is the same in
  // every run.
  const auto* address = reinterpret_cast<const void*>(std::uintptr_t{0x1234});
  // Some rows pin down limits. Durations are held to the range of 64-bit nanoseconds: INT64_MAX /
  // 1000 hours prints the same as INT64_MAX nanoseconds, and 1500 picoseconds are cut to 1ns. A
  // bad format is kept whole, with no conversion carried out: "%s %d" with 1 and "two" leaves even
  // the usable %s as it stands and lists both arguments after it. A mere miscount is milder: the
  // conversions that have an argument are printed, and the rest is marked as missing or extra.
  const Case cases[] = {
      // printf's conversions reach the text engine with their flags, width,
      // precision, length and '*' arguments.
      Printf("%d|%5d|%-5d|%05d|%+d|%i", 42, 42, 42, 42, 42, -7),
      Printf("%x %X %o %#x %#o %b", 255, 255u, 8, 255, 8, 5),
      Printf("%u %d %lu %hhd", UINT32_MAX, UINT32_MAX, -1, 300),
      Printf("%.2f %e %g %G %10.3f %-8.1e|", 3.14159, 1234.5, 0.0001, 1e-10, 2.5, 0.25),
      Printf("%f %Lf %a", 0.1f, one_and_a_half, 1.0),
      Printf("%s|%8s|%-8s|%.2s|%c|%5c", "abc", "abc", "abc", "abc", 'a', 'b'),
      Printf("%s %s", std::string("text"), std::string_view("view")),
      Printf("%*d|%-*d|%.*f|%*s", 5, 42, 4, 7, 2, 3.14159, -4, "ab"),
      Printf("%2$s %1$s %2$s", "a", "b"),
      Printf("%p %s", address, true),
      C("   42|00042|3.14", "%5d|%05d|%.2f", 42, 42, 3.14159),

      // %q: the runner's quoting of a text; a char or an integer is a
      // character literal.
      C(R"("say \"hi\" \\ bye")", "%q", quoted),
      C(R"("a\tb\x01\n" "\xff\xe2\x82" "é")", "%q %q %q", "a\tb\x01\n", "\xff\xe2\x82", "é"),
      C(R"('a' '\n' '\'' '"' '\\' '\xe9' '\x00')", "%q %q %q %q %q %q %q", 'a', '\n', '\'', '"',
        '\\', static_cast<char>(0xE9), '\0'),
      C(R"('a' 'é' '☺' '\x7f' '\u200b')", "%q %q %q %q %q", 97, 0xE9, 0x263Au, 0x7F, 0x200B),
      C(R"(    "ab"|"ab"  |)", "%8q|%-6q|", "ab", "ab"),
      C("\"P(1,2)\"", "%q", point),

      // %v: each kind's default form; %s of what is not text is the same.
      C("-42 18446744073709551615 true false x", "%v %v %v %v %v", -42, UINT64_MAX, true, false,
        'x'),
      C("0.1 0.1 100 1e+21 1.5e-07 1.5 3.14", "%v %v %v %v %v %v %.3v", 0.1, 0.1f, 100.0, 1e21,
        1.5e-7, one_and_a_half, 3.14159),
      C("text view (null) 0x1234 (nil)", "%v %v %v %v %v", std::string("text"),
        std::string_view("view"), static_cast<const char*>(nullptr), address, nullptr),
      C("1.5s 300ms 1m0s 1h30m0s 250ms 1.5µs", "%v %v %v %v %v %v", 1500ms, 300ms, 60s, 90min,
        std::chrono::duration<double>(0.25), 1500ns),
      C("2562047h47m16.854775807s 2562047h47m16.854775807s 1ns", "%v %v %v",
        std::chrono::nanoseconds(INT64_MAX), std::chrono::hours(INT64_MAX / 1000),
        std::chrono::duration<long long, std::pico>(1500)),
      C("P(1,2) P(1,2)", "%v %s", point, point),
      C("[1 2 3] [a b c] [\"a\" \"b c\"] [(a, 1) (b, 2)] [(\"a\", 1) (\"b\", 2)]", "%v %v %q %v %q",
        numbers, words, words, counts, counts),
      C("nullopt 5 boom Invalid argument", "%v %v %v %v", none, five, std::runtime_error("boom"),
        std::make_error_code(std::errc::invalid_argument)),
      C("42 1.5s true x 0.1", "%s %s %s %s %s", 42, 1500ms, true, 'x', 0.1),
      C("00042|+42|ab    |  1.5s| true|  0.5|1", "%05v|%+v|%-6v|%6v|%5s|%5v|%d", 42, 42, "ab",
        1500ms, true, 0.5, true),
      C("(printer threw std::runtime_error (\"no\"))", "%v", shapes::Broken{}),

      // A bad format keeps its text and every argument.
      C(R"(got %y (bad format: unknown conversion 'y'; arguments: "abc", 42))", "got %y", "abc",
        42),
      // 'z' is the length of a size_t, and a conversion's letter must follow it.
      C("%z (bad format: unfinished conversion '%z'; arguments: 1)", "%z", 1),
      C(R"(%s %d (bad format: %d cannot print argument 2 (a text); arguments: 1, "two"))", "%s %d",
        1, "two"),
      C("%x (bad format: %x cannot print argument 1 (a duration); arguments: 1.5s)", "%x", 1500ms),
      C("%q (bad format: %q cannot print argument 1 (a bool); arguments: true)", "%q", true),
      C("%q (bad format: %q cannot print argument 1 (-1, which numbers no character); "
        "arguments: -1)",
        "%q", -1),
      C("%d (bad format: %d cannot print argument 1 (a value that prints only with %v, %s or %q); "
        "arguments: \"P(1,2)\")",
        "%d", point),
      C("%99999999999d (bad format: %99999999999d: number is too big; arguments: 1)",
        "%99999999999d", 1),
      C("100% (bad format: a lone '%' at the end)", "100%"),
      C("%5 (bad format: unfinished conversion '%5'; arguments: 1)", "%5", 1),
      C(R"(%5% (bad format: unknown conversion '%'))", "%5%"),
      C("%1$d %d (bad format: %d: arguments taken both in order and by position; arguments: 1, 2)",
        "%1$d %d", 1, 2),
      C("%0$d (bad format: %0$d: arguments are counted from 1; arguments: 1)", "%0$d", 1),
      C(R"(%*d (bad format: %*d: '*' takes argument 1 (a text), not an integer; arguments: "x", 5))",
        "%*d", "x", 5),

      // Too few arguments: each conversion without one is marked; too many:
      // those no conversion used follow the message.
      C(R"(got "a", want (missing %q))", "got %q, want %q", "a"),
      C("(missing %d) and (missing %-5.2f)", "%d and %-5.2f"),
      C("(missing %*d)", "%*d", 5),
      C("(missing %3$d) (extra arguments: 1, 2)", "%3$d", 1, 2),
      C(R"(done (extra arguments: 42, "x"))", "done", 42, "x"),
      C("1 (extra argument: 'c')", "%d", 1, 'c'),
      C(R"(b (extra argument: "a"))", "%2$s", "a", "b"),
      C("100% %d (extra argument: 5)", "100%% %%d", 5),
  };
  // EXPECT_EQ does not stop the loop, so one run reports every row that differs.
  for (const Case& c : cases) {
    EXPECT_EQ(c.got, c.want) << "format: " << c.format;
  }
}

// Copies what it is given, as a string_view owns nothing, and counts the calls, which the joined
// text alone would not show.
class RecordingSink : public FormatSink {
 public:
  void Append(std::string_view text) override {
    text_ += text;
    ++appends_;
  }
  std::string text_;
  int appends_ = 0;
};

TEST(FormatMessageTest, WritesTheMessageToTheSinkOnce) {
  RecordingSink sink;
  const FormatArg args[] = {FormatArg(3), FormatArg("x")};
  // The arguments travel as a pointer and a count, so the count must match the array.
  FormatMessageTo(sink, "%d %q", args, 2);
  EXPECT_EQ(sink.text_, R"(3 "x")");
  // The number, the space and the quoted text must arrive together, in a single call.
  EXPECT_EQ(sink.appends_, 1);

  RecordingSink empty;
  // With a count of 0 the array pointer may be null.
  FormatMessageTo(empty, "no arguments", nullptr, 0);
  EXPECT_EQ(empty.text_, "no arguments");
}

}  // namespace
}  // namespace runner::internal
