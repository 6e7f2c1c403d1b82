// SPDX-License-Identifier: MIT
// Which host commands a page may call: the permission table and its lookup.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/url/url.h"

namespace platform {

struct AppLocalOrigin;

enum class OriginClass : std::uint8_t { Local, Remote };

// Where a page comes from, as the invoke gate sees it.
struct PageOrigin {
  OriginClass kind = OriginClass::Remote;
  std::string url;  // the page's URL; kept for remote pages only

  friend bool operator==(const PageOrigin&, const PageOrigin&) = default;
};

// Which pages an entry speaks for: local pages, or remote pages whose full URL
// matches `url_pattern` (a shell-style glob).
struct EntryOrigin {
  OriginClass kind = OriginClass::Local;
  std::string url_pattern;

  static EntryOrigin local() { return {OriginClass::Local, {}}; }
  static EntryOrigin remote(std::string pattern) {
    return {OriginClass::Remote, std::move(pattern)};
  }
  friend bool operator==(const EntryOrigin&, const EntryOrigin&) = default;
};

struct PermissionEntry {
  EntryOrigin origin;
  std::vector<std::string> window_patterns;   // globs over window labels
  std::vector<std::string> webview_patterns;  // globs over web view labels
  std::optional<std::string> scope;           // reference to scope data, if any

  friend bool operator==(const PermissionEntry&, const PermissionEntry&) = default;
};

using PermissionMap = std::map<std::string, std::vector<PermissionEntry>, std::less<>>;

struct PagePermissionTable {
  PermissionMap allowed;  // command key -> entries
  PermissionMap denied;
  bool checks_own_commands = false;  // look up commands without the "plugin:" prefix too
};

// The entries that grant `command_key` to the sender, or nothing when the
// command is refused. A denied entry that agrees with the page's origin class
// refuses whatever the labels.
std::optional<std::vector<PermissionEntry>> resolve_access(const PagePermissionTable& table,
                                                           std::string_view command_key,
                                                           std::string_view window_label,
                                                           std::string_view webview_label,
                                                           const PageOrigin& page_origin);

// Local when the page has the app-local origin's scheme and host and no port,
// or its scheme and a host "<s>.localhost" where <s> is a scheme served
// locally; remote otherwise (about:, data: and blob: pages included). A remote
// page keeps its serialised URL.
PageOrigin classify_origin(const url::Url& page_url, const AppLocalOrigin& local_origin);

}  // namespace platform
