// SPDX-License-Identifier: MIT
// UTS #46 processing for domain to ASCII. The only file that talks to ICU is
// idna.cpp, so that a platform can supply its own copy of the library.
#pragma once

#include <string>
#include <string_view>

namespace platform::url::detail {

// UTS #46 ToASCII of a well-formed UTF-8 domain with the options of the URL
// Standard's domain to ASCII with beStrict = false. Appends the result to out;
// false on failure (out is then left unchanged).
bool uts46_to_ascii(std::string_view domain, std::string& out);

}  // namespace platform::url::detail
