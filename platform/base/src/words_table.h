// SPDX-License-Identifier: MIT
// A catalog compiled into the program: one language's words, made from its
// .po file at build time, for systems without gettext.
#pragma once

#include <span>

namespace platform {

struct Words {
  const char* english;
  const char* english_plural;  // nullptr unless the entry has plural forms
  const char* translated;      // the only form: the languages kept so have one
};

// The entry for `english` (and `english_plural`, or nullptr) in `table`, which is
// sorted by the bytes of english, then english_plural; nullptr when absent.
const Words* find_words(std::span<const Words> table, const char* english,
                        const char* english_plural);

// The generated table of Simplified Chinese.
std::span<const Words> simplified_chinese_words();

}  // namespace platform
