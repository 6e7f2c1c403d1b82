// SPDX-License-Identifier: MIT
// The text's shape only; its behaviour is checked in a real engine (e2e).
#include <tavora/guard_script.h>

#include <cstddef>
#include <optional>
#include <string_view>

#include <gtest/gtest.h>

namespace {

using tavora::PAGE_GUARD_SCRIPT;

std::string_view trim(std::string_view text) {
  constexpr std::string_view SPACE = " \n";
  const auto first = text.find_first_not_of(SPACE);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(SPACE) - first + 1);
}

// Position of the bracket that closes the one at `open`, skipping string literals.
std::optional<std::size_t> closing_bracket(std::string_view text, std::size_t open) {
  int depth = 0;
  char quote = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == '\\') {
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
    } else if (c == '"' || c == '\'' || c == '`') {
      quote = c;
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      if (--depth == 0) return i;
    }
  }
  return std::nullopt;
}

TEST(PageGuardScript, IsPrintableAsciiStartingWithLineBreak) {
  ASSERT_FALSE(PAGE_GUARD_SCRIPT.empty());
  EXPECT_EQ(PAGE_GUARD_SCRIPT.front(), '\n');
  for (std::size_t i = 0; i < PAGE_GUARD_SCRIPT.size(); ++i) {
    const auto c = static_cast<unsigned char>(PAGE_GUARD_SCRIPT[i]);
    EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << "byte " << int{c} << " at " << i;
  }
}

TEST(PageGuardScript, IsOneImmediatelyInvokedFunction) {
  const std::string_view body = trim(PAGE_GUARD_SCRIPT);
  ASSERT_TRUE(body.starts_with("(function")) << body.substr(0, 20);
  const auto close = closing_bracket(body, 0);
  ASSERT_TRUE(close.has_value());
  // Nothing follows the call, so the text is that one expression and nothing else.
  EXPECT_EQ(body.substr(*close + 1), "();");
}

TEST(PageGuardScript, NeverStopsPropagation) {
  for (std::string_view word : {"stopPropagation", "stopImmediatePropagation", "cancelBubble"}) {
    EXPECT_EQ(PAGE_GUARD_SCRIPT.find(word), std::string_view::npos) << word;
  }
}

}  // namespace
