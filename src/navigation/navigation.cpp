// SPDX-License-Identifier: MIT
#include "navigation/navigation.h"

#include "navigation/hosts.h"

namespace tavora {

namespace {

// Only A-Z are folded; every other byte must match exactly.
constexpr char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool same_host(std::string_view host, std::string_view entry) {
  if (host.size() != entry.size()) return false;
  // Parsed hosts are lower case already, so the bytes are usually equal.
  if (host == entry) return true;
  for (std::size_t i = 0; i < host.size(); ++i) {
    if (host[i] != entry[i] && fold(host[i]) != fold(entry[i])) return false;
  }
  return true;
}

}  // namespace

NavigationDecision decide_navigation(const platform::url::Url& url) {
  // The parser lower-cases schemes, so exact bytes are enough here.
  const std::string_view scheme = url.scheme();
  if (scheme == "about") return {true, NavigationRule::AboutScheme};
  if (scheme == "https") {
    if (!url.has_host()) return {false, NavigationRule::NoHost};
    const std::string_view host = url.hostname();
    for (const std::string_view entry : ALLOWED_HOSTS) {
      if (same_host(host, entry)) return {true, NavigationRule::AllowedHost};
    }
    return {false, NavigationRule::HostNotAllowed};
  }
  if (scheme == "blob") return {true, NavigationRule::BlobScheme};
  if (scheme == "data") return {true, NavigationRule::DataScheme};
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
  return "unknown";
}

}  // namespace tavora
