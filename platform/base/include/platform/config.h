// SPDX-License-Identifier: MIT
// The configuration record an application hands to the platform, and the
// plain types it is made of.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/semver.h"

namespace platform {

// RGBA pixels, four bytes per pixel, rows top to bottom.
struct RgbaImage {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

// A window the platform creates on its own; the full window description
// belongs to the window builder.
struct WindowPreset {
  std::string label;
  std::string title;
  std::string url;            // app-local path ("/index.html") or absolute external URL
  double inner_width = 800;   // logical pixels
  double inner_height = 600;  // logical pixels
  bool create_at_start = true;

  friend bool operator==(const WindowPreset&, const WindowPreset&) = default;
};

struct TrayIconPreset {
  std::string id;
  std::string icon_path;
  std::optional<std::string> tooltip;

  friend bool operator==(const TrayIconPreset&, const TrayIconPreset&) = default;
};

struct HttpHeader {
  std::string name;
  std::string value;

  friend bool operator==(const HttpHeader&, const HttpHeader&) = default;
};

// Page-to-host messages go straight to the host...
struct DirectIpc {
  friend bool operator==(const DirectIpc&, const DirectIpc&) = default;
};
// ...or through an isolation frame served from `folder`.
struct IsolatedIpc {
  std::string folder;
  friend bool operator==(const IsolatedIpc&, const IsolatedIpc&) = default;
};
using IpcIsolation = std::variant<DirectIpc, IsolatedIpc>;

// The web view engine installed on the machine...
struct SystemRuntime {
  friend bool operator==(const SystemRuntime&, const SystemRuntime&) = default;
};
// ...or one shipped in `folder`, relative to the executable's folder.
struct FixedRuntime {
  std::string folder;
  friend bool operator==(const FixedRuntime&, const FixedRuntime&) = default;
};
using WebviewRuntime = std::variant<SystemRuntime, FixedRuntime>;

struct ShellConfig {
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::string app_identifier;  // reverse-domain form; names per-user data folders

  std::vector<WindowPreset> window_presets;
  std::optional<TrayIconPreset> tray_icon;
  bool inject_global_api = false;
  bool freeze_object_prototype = false;
  IpcIsolation ipc_isolation = DirectIpc{};

  std::string content_dir;  // build-time input, relative to the configuration source
  std::optional<std::string> content_security_policy;
  std::optional<std::vector<HttpHeader>> extra_response_headers;

  std::vector<std::string> bundle_icons;  // packaging inputs, not read at run time
  WebviewRuntime webview_runtime = SystemRuntime{};
  std::map<std::string, std::string> plugin_settings;  // plug-in name -> JSON text
};

struct ShellPackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

}  // namespace platform
