// The tokens of a C++ source file, as far as finding its routines needs them:
// comments, preprocessor lines and the insides of literals are gone, so a brace
// or a routine's name inside any of them cannot be mistaken for code.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace entry_generator {

enum class TokenKind {
  kIdentifier,  // also keywords
  kNumber,
  kString,  // any string literal, raw ones too; text is what stands between the quotes
  kChar,
  kPunct,  // one character, but "::" is one token
};

struct Token {
  TokenKind kind;
  std::string text;
  int line;  // 1-based, where the token starts
};

struct Tokens {
  std::vector<Token> tokens;
  // Set when the text cannot be read to its end (an unterminated comment or
  // literal): the tokens stop there.
  std::string error;
  int error_line = 0;
};

// Splits `source` into tokens. Lines that a preprocessor directive occupies are
// skipped whole, and so is a group under `#if 0` (up to its #else, #elif or
// #endif), since that code is not compiled; other conditional groups are all read.
Tokens Tokenize(std::string_view source);

}  // namespace entry_generator
