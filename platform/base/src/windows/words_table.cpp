// SPDX-License-Identifier: MIT
// The catalog built into the program, chosen by the user's display language.
#include <windows.h>

#include "../words_table.h"
#include "platform/words.h"

namespace platform {
namespace {

// Chinese written in simplified characters: zh-Hans, zh-CN and zh-SG. The
// traditional ones (zh-Hant, zh-TW, zh-HK, zh-MO) have no catalog yet.
std::span<const Words> user_words() {
  static const std::span<const Words> words = [] {
    const LANGID language = GetUserDefaultUILanguage();
    const WORD sub = SUBLANGID(language);
    const bool simplified = PRIMARYLANGID(language) == LANG_CHINESE &&
                            (sub == SUBLANG_NEUTRAL || sub == SUBLANG_CHINESE_SIMPLIFIED ||
                             sub == SUBLANG_CHINESE_SINGAPORE);
    return simplified ? simplified_chinese_words() : std::span<const Words>{};
  }();
  return words;
}

}  // namespace

const char* tr(const char* english) {
  const Words* found = find_words(user_words(), english, nullptr);
  return found != nullptr ? found->translated : english;
}

const char* tr_plural(const char* one, const char* many, unsigned long n) {
  const Words* found = find_words(user_words(), one, many);
  if (found != nullptr) return found->translated;
  return n == 1 ? one : many;
}

}  // namespace platform
