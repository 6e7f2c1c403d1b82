// SPDX-License-Identifier: MIT
#include "platform/permissions.h"

#include <algorithm>

#include "platform/app_local.h"
#include "platform/glob.h"

namespace platform {
namespace {

// Origin classes agree: local with local, remote with a remote page whose URL
// satisfies the entry's pattern.
bool origin_agrees(const EntryOrigin& entry, const PageOrigin& page) {
  if (entry.kind != page.kind) return false;
  return entry.kind == OriginClass::Local || glob_match(entry.url_pattern, page.url);
}

bool any_matches(const std::vector<std::string>& patterns, std::string_view label) {
  return std::ranges::any_of(
      patterns, [&](const std::string& pattern) { return glob_match(pattern, label); });
}

}  // namespace

std::optional<std::vector<PermissionEntry>> resolve_access(const PagePermissionTable& table,
                                                           std::string_view command_key,
                                                           std::string_view window_label,
                                                           std::string_view webview_label,
                                                           const PageOrigin& page_origin) {
  if (auto denied = table.denied.find(command_key); denied != table.denied.end()) {
    for (const PermissionEntry& entry : denied->second) {
      if (origin_agrees(entry.origin, page_origin)) return std::nullopt;
    }
  }

  auto allowed = table.allowed.find(command_key);
  if (allowed == table.allowed.end()) return std::nullopt;
  std::vector<PermissionEntry> granted;
  for (const PermissionEntry& entry : allowed->second) {
    if (origin_agrees(entry.origin, page_origin) &&
        (any_matches(entry.webview_patterns, webview_label) ||
         any_matches(entry.window_patterns, window_label))) {
      granted.push_back(entry);
    }
  }
  if (granted.empty()) return std::nullopt;
  return granted;
}

PageOrigin classify_origin(const url::Url& page_url, const AppLocalOrigin& local_origin) {
  using url::ascii_iequals;
  // The parser leaves out a special scheme's default port; any port left makes
  // another origin. Opaque hosts (non-special schemes) keep their letter case.
  const std::string_view host = page_url.hostname();
  bool local = page_url.has_host() && page_url.port().empty() &&
               ascii_iequals(page_url.scheme(), local_origin.scheme);
  if (local && !ascii_iequals(host, local_origin.host)) {
    constexpr std::string_view LOCALHOST_SUFFIX = ".localhost";
    bool under_localhost =
        host.size() > LOCALHOST_SUFFIX.size() &&
        ascii_iequals(host.substr(host.size() - LOCALHOST_SUFFIX.size()), LOCALHOST_SUFFIX);
    std::string_view label = host.substr(0, host.size() - LOCALHOST_SUFFIX.size());
    local = under_localhost &&
            std::ranges::any_of(local_origin.served_schemes, [&](std::string_view served) {
              return ascii_iequals(label, served);
            });
  }
  if (local) return {OriginClass::Local, {}};
  return {OriginClass::Remote, std::string(page_url.href())};
}

}  // namespace platform
