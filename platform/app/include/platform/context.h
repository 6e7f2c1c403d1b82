// SPDX-License-Identifier: MIT
// The build-time context an application hands to the platform: configuration,
// package identity, embedded content, default window icon and permissions.
#pragma once

#include <optional>
#include <utility>

#include "platform/config.h"
#include "platform/embedded_content.h"
#include "platform/permissions.h"

namespace platform {

// Built once, then moved into the platform and read through const access.
class ShellContext {
 public:
  ShellContext(ShellConfig config, ShellPackageInfo package, EmbeddedContent content,
               std::optional<RgbaImage> default_window_icon, PagePermissionTable permissions)
      : config_(std::move(config)),
        package_(std::move(package)),
        content_(content),
        default_window_icon_(std::move(default_window_icon)),
        permissions_(std::move(permissions)) {}

  ShellContext(ShellContext&&) = default;
  ShellContext& operator=(ShellContext&&) = default;
  ShellContext(const ShellContext&) = delete;
  ShellContext& operator=(const ShellContext&) = delete;

  const ShellConfig& config() const { return config_; }
  const ShellPackageInfo& package() const { return package_; }
  const EmbeddedContent& content() const { return content_; }
  const std::optional<RgbaImage>& default_window_icon() const { return default_window_icon_; }
  const PagePermissionTable& permissions() const { return permissions_; }

  // The platform keeps the table behind a lock of its own; this leaves an
  // empty table (which grants nothing) behind.
  PagePermissionTable take_permissions() { return std::exchange(permissions_, {}); }

  // The platform puts the backend's own icon, when it has one, in place of the shell's.
  void replace_default_window_icon(RgbaImage icon) { default_window_icon_ = std::move(icon); }

 private:
  ShellConfig config_;
  ShellPackageInfo package_;
  EmbeddedContent content_;
  std::optional<RgbaImage> default_window_icon_;
  PagePermissionTable permissions_;
};

}  // namespace platform
