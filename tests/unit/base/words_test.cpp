// SPDX-License-Identifier: MIT
#include "platform/words.h"

#include <gtest/gtest.h>

#include <array>

#include "words_table.h"

namespace platform {
namespace {

TEST(FillPlaces, EachPlaceOnceInOnePass) {
  struct Case {
    const char* what;
    std::string_view words;
    std::string_view expected;
  };
  const Case cases[] = {
      {"places in the English order", "{a} then {b}", "1 then 2"},
      {"a translation may turn them round", "{b}，然后 {a}", "2，然后 1"},
      {"a value holding a place is not read again", "{name} of {total}", "{total} of 9"},
      {"a place twice", "{a}{a}", "11"},
      {"an unknown place stays as written", "{a} {zz}", "1 {zz}"},
      {"an unclosed brace stays", "50% {a", "50% {a"},
      {"braces without a name", "{} {a}", "{} 1"},
      {"no places", "plain", "plain"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fill_places(c.words, {{"a", "1"}, {"b", "2"}, {"name", "{total}"}, {"total", "9"}}),
              c.expected)
        << c.what;
  }
}

TEST(FindWords, ExactKeysOnlyPluralsApart) {
  // Sorted by english, then english_plural, as the generated table is.
  const std::array<Words, 4> table{{
      {"Close", nullptr, "关闭"},
      {"Find", nullptr, "查找"},
      {"{n} match", "{n} matches", "{n} 个匹配项"},
      {"{n} match", "{n} matchez", "wrong plural"},
  }};
  EXPECT_STREQ(find_words(table, "Find", nullptr)->translated, "查找");
  EXPECT_STREQ(find_words(table, "Close", nullptr)->translated, "关闭");
  EXPECT_STREQ(find_words(table, "{n} match", "{n} matches")->translated, "{n} 个匹配项");
  EXPECT_EQ(find_words(table, "{n} match", nullptr), nullptr) << "a plural key is not a plain one";
  EXPECT_EQ(find_words(table, "find", nullptr), nullptr) << "case counts";
  EXPECT_EQ(find_words(table, "Zoom", nullptr), nullptr);
  EXPECT_EQ(find_words(table, "", nullptr), nullptr);
  EXPECT_EQ(find_words({}, "Find", nullptr), nullptr);
}

}  // namespace
}  // namespace platform
