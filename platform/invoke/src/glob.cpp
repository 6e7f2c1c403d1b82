// SPDX-License-Identifier: MIT
#include "platform/glob.h"

#include <cstddef>
#include <vector>

namespace platform {
namespace {

// Decodes one code point at `pos` and advances past it. Bytes that do not
// start a well-formed sequence stand for themselves, so any input is safe.
char32_t next_code_point(std::string_view text, std::size_t& pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(pos);
  std::size_t length = lead < 0x80           ? 1
                       : (lead >> 5) == 0x6  ? 2
                       : (lead >> 4) == 0xE  ? 3
                       : (lead >> 3) == 0x1E ? 4
                                             : 0;
  if (length <= 1 || pos + length > text.size()) {
    ++pos;
    return lead;
  }
  char32_t value = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    unsigned char continuation = byte(pos + i);
    if ((continuation & 0xC0) != 0x80) {
      ++pos;
      return lead;
    }
    value = (value << 6) | (continuation & 0x3F);
  }
  pos += length;
  return value;
}

struct Range {
  char32_t first;
  char32_t last;
};

struct Token {
  enum Kind { Literal, AnyOne, AnyRun, Set } kind = Literal;
  char32_t literal = 0;
  bool negated = false;
  std::vector<Range> ranges;

  static Token of(Kind kind, char32_t literal = 0) {
    Token token;
    token.kind = kind;
    token.literal = literal;
    return token;
  }

  bool matches(char32_t c) const {
    switch (kind) {
      case Literal:
        return c == literal;
      case AnyOne:
        return true;
      case Set: {
        bool in_set = false;
        for (const Range& range : ranges) in_set = in_set || (range.first <= c && c <= range.last);
        return in_set != negated;
      }
      case AnyRun:
        break;
    }
    return false;
  }
};

// Reads a set whose "[" is at `pos`; leaves `pos` unchanged and returns false
// when the set is not closed.
bool parse_set(std::string_view pattern, std::size_t& pos, Token& token) {
  std::size_t at = pos + 1;
  token = Token::of(Token::Set);
  if (at < pattern.size() && pattern[at] == '!') {
    token.negated = true;
    ++at;
  }
  bool first = true;
  while (at < pattern.size()) {
    // "]" right after "[" or "[!" is a member, not the end.
    if (pattern[at] == ']' && !first) {
      pos = at + 1;
      return true;
    }
    first = false;
    if (pattern[at] == '\\' && at + 1 < pattern.size()) ++at;
    char32_t low = next_code_point(pattern, at);
    char32_t high = low;
    if (at + 1 < pattern.size() && pattern[at] == '-' && pattern[at + 1] != ']') {
      ++at;
      if (pattern[at] == '\\' && at + 1 < pattern.size()) ++at;
      high = next_code_point(pattern, at);
    }
    token.ranges.push_back({low, high});
  }
  return false;
}

std::vector<Token> compile(std::string_view pattern) {
  std::vector<Token> tokens;
  std::size_t pos = 0;
  while (pos < pattern.size()) {
    char c = pattern[pos];
    if (c == '*') {
      ++pos;
      if (tokens.empty() || tokens.back().kind != Token::AnyRun)
        tokens.push_back(Token::of(Token::AnyRun));
    } else if (c == '?') {
      ++pos;
      tokens.push_back(Token::of(Token::AnyOne));
    } else if (c == '[') {
      Token set = Token::of(Token::Set);
      if (parse_set(pattern, pos, set)) {
        tokens.push_back(std::move(set));
      } else {
        ++pos;
        tokens.push_back(Token::of(Token::Literal, U'['));
      }
    } else {
      if (c == '\\' && pos + 1 < pattern.size()) ++pos;
      tokens.push_back(Token::of(Token::Literal, next_code_point(pattern, pos)));
    }
  }
  return tokens;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
  std::vector<Token> tokens = compile(pattern);
  std::vector<char32_t> chars;
  for (std::size_t pos = 0; pos < text.size();) chars.push_back(next_code_point(text, pos));

  // Greedy match that backtracks to the latest "*": each "*" only ever needs
  // to grow, so this stays linear in practice and quadratic at worst.
  std::size_t t = 0;
  std::size_t c = 0;
  std::size_t star = tokens.size();
  std::size_t star_c = 0;
  while (c < chars.size()) {
    if (t < tokens.size() && tokens[t].kind == Token::AnyRun) {
      star = t++;
      star_c = c;
    } else if (t < tokens.size() && tokens[t].matches(chars[c])) {
      ++t;
      ++c;
    } else if (star != tokens.size()) {
      t = star + 1;
      c = ++star_c;
    } else {
      return false;
    }
  }
  while (t < tokens.size() && tokens[t].kind == Token::AnyRun) ++t;
  return t == tokens.size();
}

}  // namespace platform
