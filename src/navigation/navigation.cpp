// SPDX-License-Identifier: MIT
#include "navigation/navigation.h"

#include "navigation/hosts.h"

namespace tavora {

// The schemes tested here must match ALLOWED_SCHEMES, which setup passes to the window separately;
// a change to one needs the same change to the other.
NavigationDecision decide_navigation(const platform::url::Url& url) {
  // The parser lower-cases schemes, so exact bytes are enough here.
  const std::string_view scheme = url.scheme();
  if (scheme == "about") return {true, NavigationRule::AboutScheme};
  if (scheme == "https") {
    // Tested before the list, so that a missing host gets its own rule rather than HostNotAllowed.
    if (!url.has_host()) return {false, NavigationRule::NoHost};
    const std::string_view host = url.hostname();
    // Whole names are compared, so a subdomain passes only if it is listed itself. The port is not
    // looked at.
    for (const std::string_view entry : ALLOWED_HOSTS) {
      // Only A-Z are folded; every other byte must match exactly.
      if (platform::url::ascii_iequals(host, entry)) return {true, NavigationRule::AllowedHost};
    }
    return {false, NavigationRule::HostNotAllowed};
  }
  if (scheme == "blob") return {true, NavigationRule::BlobScheme};
  if (scheme == "data") return {true, NavigationRule::DataScheme};
  // Plain http ends here too, even for a listed host.
  return {false, NavigationRule::SchemeNotAllowed};
}

bool allow_navigation(const platform::url::Url& url) { return decide_navigation(url).allowed; }

std::string_view rule_name(NavigationRule rule) {
  switch (rule) {
    case NavigationRule::AboutScheme:
      return "about-scheme";
    case NavigationRule::BlobScheme:
      return "blob-scheme";
    case NavigationRule::DataScheme:
      return "data-scheme";
    case NavigationRule::AllowedHost:
      return "allowed-host";
    case NavigationRule::HostNotAllowed:
      return "host-not-allowed";
    case NavigationRule::NoHost:
      return "no-host";
    case NavigationRule::SchemeNotAllowed:
      return "scheme-not-allowed";
  }
  // Reached only by a value outside the enumeration; a new rule needs its own case above.
  return "unknown";
}

}  // namespace tavora
