// SPDX-License-Identifier: MIT
// Semantic Versioning 2.0.0: https://semver.org/spec/v2.0.0.html
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // dot-separated identifiers, without the leading '-'
  std::string build;        // dot-separated identifiers, without the leading '+'

  friend bool operator==(const SemVer&, const SemVer&) = default;
};

// Parses the whole text as a version. Numbers that do not fit in 64 bits are
// refused although the grammar allows them.
Result<SemVer> parse_semver(std::string_view text);

// "1.2.3", then "-pre" and "+build" when present.
std::string to_string(const SemVer& version);

}  // namespace platform
