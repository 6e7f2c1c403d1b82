// SPDX-License-Identifier: MIT
// What every WebView2 web view gets besides the engine-neutral settings
// table (platform/engine_settings.h): its environment options, and the
// binding's pure helpers. Portable on purpose: no Windows header, so the
// values and rules are unit-tested on every system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/context.h"
#include "platform/engine_settings.h"

namespace platform::win32 {

// The environment options. The language is the user's default UI language,
// read at run time.
inline constexpr std::string_view BROWSER_ARGUMENTS =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
    "--autoplay-policy=no-user-gesture-required";
inline constexpr std::string_view TARGET_BROWSER_VERSION = "145.0.3800.47";

// The settings table's autoplay row reaches this engine as a browser argument.
static_assert(engine_setting(EngineSetting::AutoplayWithoutGesture) ==
              BROWSER_ARGUMENTS.contains("--autoplay-policy=no-user-gesture-required"));

// Document-creation scripts run in every frame; this keeps one to the
// top-level document. A block, not a function, so its `var`s stay global.
inline std::string main_frame_only(std::string_view source) {
  std::string script = "if (window === window.top) {\n";
  script += source;
  script += "\n}\n";
  return script;
}

// The header block of a custom response: "Name: value" lines joined by CRLF.
inline std::string response_headers(std::span<const HttpHeader> headers) {
  std::string block;
  for (const HttpHeader& header : headers) {
    if (!block.empty()) block += "\r\n";
    block += header.name;
    block += ": ";
    block += header.value;
  }
  return block;
}

inline std::string_view reason_phrase(std::uint16_t status) {
  switch (status) {
    case 200:
      return "OK";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "";
  }
}

}  // namespace platform::win32
