// The tokenizer over the corners of C++'s lexical rules that could put a brace
// or a name where there is none.
#include "tools/entry_generator/tokenizer.h"

#include <gtest/gtest.h>

#include <string>

namespace entry_generator {
namespace {

// Tokens as "text@line", strings as "\"text\"", joined by blanks.
std::string Show(const Tokens& tokens) {
  std::string out;
  for (const Token& t : tokens.tokens) {
    if (!out.empty()) out += ' ';
    out += t.kind == TokenKind::kString ? "\"" + t.text + "\"" : t.text;
    out += "@" + std::to_string(t.line);
  }
  return out;
}

TEST(Tokenizer, SplitsAsTheCompilerDoes) {
  const struct {
    const char* source;
    const char* tokens;
  } cases[] = {
      {"a::b", "a@1 ::@1 b@1"},
      {"x = 1'000 + 0x1p-3 + 'a';", "x@1 =@1 1'000@1 +@1 0x1p-3@1 +@1 a@1 ;@1"},
      {"L\"a\\\"b\" u8\"c\" u'd' U\"e\"", "\"a\\\"b\"@1 \"c\"@1 d@1 \"e\"@1"},
      {"R\"d(a)\"\n)d\" b", "\"a)\"\n\"@1 b@2"},
      {"a // b {\nc /* d\n} */ e", "a@1 c@2 e@3"},
      {"// a \\\n b\nc", "c@3"},
      {"  # define A { \\\n }\nb", "b@3"},
      {"#define A \"/*\" '\\'' // c\nb", "b@2"},
      {"#define A \"x\\\n /* \" y\nb", "b@3"},
      {"a\n#if 0\n'\nb\n#elif 1\nc\n#endif\nd", "a@1 c@6 d@8"},
      {"a \\\nb", "a@1 b@2"},
  };
  for (const auto& c : cases) {
    const Tokens tokens = Tokenize(c.source);
    EXPECT_EQ(tokens.error, "") << c.source;
    EXPECT_EQ(Show(tokens), c.tokens) << c.source;
  }
}

}  // namespace
}  // namespace entry_generator
