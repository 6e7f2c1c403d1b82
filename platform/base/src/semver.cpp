// SPDX-License-Identifier: MIT
#include "platform/semver.h"

#include <charconv>

namespace platform {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// <numeric identifier>: "0" or a digit sequence without a leading zero.
Result<std::uint64_t> parse_number(std::string_view text, std::string_view what) {
  if (text.empty()) return fail(std::string(what) + " version is empty");
  for (char c : text) {
    if (!is_digit(c)) return fail(std::string(what) + " version is not a number");
  }
  if (text.size() > 1 && text.front() == '0') {
    return fail(std::string(what) + " version has a leading zero");
  }
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) {
    return fail(std::string(what) + " version is too large");
  }
  return value;
}

// Dot-separated, non-empty identifiers of [0-9A-Za-z-]. Numeric pre-release
// identifiers must not have leading zeros; build identifiers may.
Result<void> check_identifiers(std::string_view text, bool numeric_without_leading_zero,
                               std::string_view what) {
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    std::string_view identifier =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (identifier.empty()) return fail(std::string(what) + " has an empty identifier");
    bool numeric = true;
    for (char c : identifier) {
      if (!is_identifier_char(c)) return fail(std::string(what) + " has an invalid character");
      numeric = numeric && is_digit(c);
    }
    if (numeric_without_leading_zero && numeric && identifier.size() > 1 &&
        identifier.front() == '0') {
      return fail(std::string(what) + " has a numeric identifier with a leading zero");
    }
    if (dot == std::string_view::npos) return {};
    start = dot + 1;
  }
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  SemVer version;

  // Build metadata runs to the end; the pre-release runs up to it.
  std::string_view core = text;
  if (std::size_t plus = core.find('+'); plus != std::string_view::npos) {
    std::string_view build = core.substr(plus + 1);
    if (auto checked = check_identifiers(build, false, "build metadata"); !checked) {
      return std::unexpected(checked.error());
    }
    version.build = build;
    core = core.substr(0, plus);
  }
  if (std::size_t dash = core.find('-'); dash != std::string_view::npos) {
    std::string_view pre_release = core.substr(dash + 1);
    if (auto checked = check_identifiers(pre_release, true, "pre-release"); !checked) {
      return std::unexpected(checked.error());
    }
    version.pre_release = pre_release;
    core = core.substr(0, dash);
  }

  std::size_t first = core.find('.');
  std::size_t second = first == std::string_view::npos ? first : core.find('.', first + 1);
  if (second == std::string_view::npos) {
    return fail("expected major.minor.patch, got '" + std::string(text) + "'");
  }
  auto major = parse_number(core.substr(0, first), "major");
  if (!major) return std::unexpected(major.error());
  auto minor = parse_number(core.substr(first + 1, second - first - 1), "minor");
  if (!minor) return std::unexpected(minor.error());
  auto patch = parse_number(core.substr(second + 1), "patch");
  if (!patch) return std::unexpected(patch.error());
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::string to_string(const SemVer& version) {
  std::string text = std::to_string(version.major) + '.' + std::to_string(version.minor) + '.' +
                     std::to_string(version.patch);
  if (!version.pre_release.empty()) text += '-' + version.pre_release;
  if (!version.build.empty()) text += '+' + version.build;
  return text;
}

}  // namespace platform
