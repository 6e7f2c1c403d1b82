// SPDX-License-Identifier: MIT
// The shell's own words in the user's language. Every text of the shell's
// that a user can see goes through here, written in English as the key;
// without a translation the English text is the answer.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

// `english` in the user's language; the pointer lives as long as the program.
const char* tr(const char* english);

// The form of `one` or `many` (English plural forms as keys) that fits `n`.
const char* tr_plural(const char* one, const char* many, unsigned long n);

// Named places of a text ("{name}") and what goes in them.
using Places = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// `words` with each "{key}" of `places` replaced by its value, in one pass
// (a value is never read for places), so a translation may order them freely.
std::string fill_places(std::string_view words, Places places);

// `english` in the user's language, its places filled.
inline std::string tr_fill(const char* english, Places places) {
  return fill_places(tr(english), places);
}

}  // namespace platform
