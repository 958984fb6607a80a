/*
 * Checks the text made for an exception that is being handled: its type's name, then its message
 * in quotes where there is one. CurrentExceptionText takes no argument and reads the exception in
 * flight, so these tests call it inside catch blocks, and once outside to see the answer when
 * there is none.
 */
#include "runner/format/exception_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <ios>
#include <stdexcept>
#include <string>

namespace errors {
struct Custom {};
}  // namespace errors

namespace runner::internal {
namespace {

std::string TextOf(const std::function<void()>& thrower) {
  try {
    thrower();
  } catch (...) {
    return CurrentExceptionText();
  }
  return "nothing thrown";
}

TEST(CurrentExceptionTextTest, NamesTheTypeAndQuotesTheMessage) {
  const struct {
    std::function<void()> thrower;
    std::string want;
  } cases[] = {
      {[] { throw std::out_of_range("vector::at"); }, R"(std::out_of_range ("vector::at"))"},
      {[] { throw std::runtime_error("line\n\"x\""); }, R"(std::runtime_error ("line\n\"x\""))"},
      {[] { throw 42; }, "int"},
      {[] { throw errors::Custom(); }, "errors::Custom"},
      {[] { throw "boom"; }, R"(char const* ("boom"))"},
      {[] { throw std::string("s"); }, R"(std::string ("s"))"},
      // The library's ABI tag and inner namespace are left out of the name.
      {[] { throw std::ios_base::failure("x"); }, "std::ios_base::failure ("},
  };
  // Only the start of the text is compared, as a standard library may add words of its own to the
  // message of std::ios_base::failure.
  for (const auto& c : cases) {
    const std::string text = TextOf(c.thrower);
    EXPECT_EQ(text.substr(0, c.want.size()), c.want);
  }
  EXPECT_EQ(CurrentExceptionText(), "no exception");
}

TEST(CurrentExceptionTextTest, ReadsTheInnermostHandledException) {
  try {
    throw std::invalid_argument("outer");
  } catch (...) {
    try {
      throw 1.5;
    } catch (...) {
      EXPECT_EQ(CurrentExceptionText(), "double");
    }
    // The inner handler has ended, so the outer exception is current again.
    EXPECT_EQ(CurrentExceptionText(), R"(std::invalid_argument ("outer"))");
  }
}

}  // namespace
}  // namespace runner::internal
