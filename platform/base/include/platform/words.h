// SPDX-License-Identifier: MIT
// The shell's own words in the user's language. Every text of the shell's
// that a user can see goes through here, written in English as the key;
// without a translation the English text is the answer.
#pragma once

namespace platform {

// `english` in the user's language; the pointer lives as long as the program.
const char* tr(const char* english);

// The form of `one` or `many` (English plural forms as keys) that fits `n`.
const char* tr_plural(const char* one, const char* many, unsigned long n);

}  // namespace platform
