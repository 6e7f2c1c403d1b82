// SPDX-License-Identifier: MIT
// Small helpers over URLs that an engine or our parser has already
// serialised (lower-case scheme and host, default port left out).
#pragma once

#include <string>
#include <string_view>

namespace platform::detail {

struct SplitUrl {
  std::string_view scheme;  // empty when the text has no scheme
  bool has_authority = false;
  std::string_view authority;  // user information, host and port
  std::string_view path;       // without query and fragment
};

// Text without a scheme is taken as a path.
SplitUrl split_url(std::string_view url);

// The authority without "user:password@".
std::string_view without_user_info(std::string_view authority);

// Percent-decoding as the URL Standard defines it: a "%" that is not followed
// by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace platform::detail
