// SPDX-License-Identifier: MIT
// The allow-list for top-level navigations of the main web view.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/url/url.h"

namespace tavora {

// The rule that decided a navigation.
enum class NavigationRule : std::uint8_t {
  AboutScheme,       // allowed
  BlobScheme,        // allowed
  DataScheme,        // allowed
  AllowedHost,       // allowed: https to a host of ALLOWED_HOSTS
  HostNotAllowed,    // refused: https to any other host
  NoHost,            // refused: https without a host
  SchemeNotAllowed,  // refused: every other scheme
};

struct NavigationDecision {
  bool allowed;
  NavigationRule rule;
};

// The schemes whose every URL allow_navigation lets through; with https to
// ALLOWED_HOSTS, all it allows.
inline constexpr std::array<std::string_view, 3> ALLOWED_SCHEMES = {"about", "blob", "data"};

// The answer of allow_navigation together with the rule behind it. Reads only
// the scheme and the host; constant time, no allocation.
NavigationDecision decide_navigation(const platform::url::Url& url);

// True when a top-level navigation to url may go ahead.
bool allow_navigation(const platform::url::Url& url);

// A short name for the rule, e.g. "allowed-host".
std::string_view rule_name(NavigationRule rule);

}  // namespace tavora
