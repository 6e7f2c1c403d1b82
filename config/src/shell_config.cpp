// SPDX-License-Identifier: MIT
#include "tavora/shell_config.h"

#include <utility>

#include "embedded_content.h"
#include "platform/png.h"
#include "platform/semver.h"

namespace tavora {
namespace {

constexpr std::string_view DESCRIPTION = "TavoraAI 云端安全桌面客户端（纯薄壳，零本地后端代码）";

// The 32x32 image; a backend's own icon, where the system keeps one, wins
// over it. Nothing when it cannot be decoded: windows then go without one.
std::optional<platform::RgbaImage> default_window_icon() {
  auto image = platform::decode_png(default_icon_png());
  if (!image) return std::nullopt;
  return std::move(*image);
}

}  // namespace

platform::ShellConfig shell_config() {
  return {
      .product_name = std::string(PRODUCT_NAME),
      .version = std::string(VERSION),
      .app_identifier = std::string(APP_IDENTIFIER),
      .window_presets = {},
      .tray_icon = std::nullopt,
      .inject_global_api = false,
      .freeze_object_prototype = false,
      .ipc_isolation = platform::DirectIpc{},
      .content_dir = TAVORA_CONTENT_DIR,
      .content_security_policy = std::nullopt,
      .extra_response_headers = std::nullopt,
      .bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                       "icons/icon.ico", "icons/icon.icns"},
      .webview_runtime = platform::SystemRuntime{},
      .plugin_settings = {},
  };
}

platform::Result<platform::ShellContext> build_shell_context() {
  platform::ShellConfig config = shell_config();
  auto version = platform::parse_semver(config.version.value_or(""));
  if (!version) return platform::fail("invalid package version: " + version.error().description);

  platform::ShellPackageInfo package{
      .name = config.product_name.value_or(""),
      .version = std::move(*version),
      .authors = "",
      .description = std::string(DESCRIPTION),
      .package_name = std::string(PACKAGE_NAME),
  };
  return platform::ShellContext(std::move(config), std::move(package), embedded_content(),
                                default_window_icon(), shell_permissions());
}

}  // namespace tavora
