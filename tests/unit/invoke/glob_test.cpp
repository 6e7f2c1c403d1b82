// SPDX-License-Identifier: MIT
#include "platform/glob.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

struct GlobCase {
  const char* pattern;
  const char* text;
  bool matches;
};

constexpr GlobCase CASES[] = {
    // Literal patterns match the whole label, case-sensitively.
    {"main", "main", true},
    {"main", "Main", false},
    {"main", "MAIN", false},
    {"main", "main2", false},
    {"main", "mai", false},
    {"main", "", false},
    {"main", " main", false},
    {"", "", true},
    {"", "x", false},
    // "*"
    {"*", "", true},
    {"*", "anything at all", true},
    {"main*", "main", true},
    {"main*", "main2", true},
    {"main*", "Main2", false},
    {"*-window", "settings-window", true},
    {"*-window", "settings-windows", false},
    {"a*b*c", "aXXbYYc", true},
    {"a*b*c", "aXXbYY", false},
    {"*a", "bba", true},
    {"**", "x", true},
    {"a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
    // "?" takes one character, a whole UTF-8 sequence included.
    {"?", "", false},
    {"?", "x", true},
    {"?", "xy", false},
    {"m?in", "main", true},
    {"?", "\xC3\xA9", true},
    {"??", "\xC3\xA9", false},
    {"?", "\xFF", true},  // a stray byte counts as one character
    // Sets.
    {"[abc]", "b", true},
    {"[abc]", "d", false},
    {"[a-c]x", "bx", true},
    {"[a-c]x", "Bx", false},
    {"[!a-c]", "d", true},
    {"[!a-c]", "b", false},
    {"[!a-c]", "", false},
    {"[]]", "]", true},
    {"[!]]", "a", true},
    {"[!]]", "]", false},
    {"[a-]", "-", true},
    {"[\\]]", "]", true},
    {"[\xC3\xA9]", "\xC3\xA9", true},
    {"window-[0-9]", "window-7", true},
    {"window-[0-9]", "window-77", false},
    // Escapes.
    {"\\*", "*", true},
    {"\\*", "a", false},
    {"\\?", "?", true},
    {"\\[a]", "[a]", true},
    {"\\[a]", "a", false},
    {"a\\", "a\\", true},  // a trailing backslash stands for itself
    // An unclosed set is plain text.
    {"[abc", "[abc", true},
    {"[abc", "a", false},
    {"[!", "[!", true},
};

TEST(Glob, MatchesShellStylePatterns) {
  for (const GlobCase& c : CASES) {
    EXPECT_EQ(glob_match(c.pattern, c.text), c.matches)
        << "pattern '" << c.pattern << "' text '" << c.text << "'";
  }
}

}  // namespace
}  // namespace platform
