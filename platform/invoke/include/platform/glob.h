// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace platform {

// Shell-style match of the whole `text` against `pattern`: "*" matches any
// run of characters, "?" one character, "[abc]", "[a-z]" and "[!...]" one
// character of (or not of) a set, and "\" makes the next character literal.
// Characters are UTF-8 code points; matching is case-sensitive. A "[" without
// its closing "]" stands for itself.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace platform
