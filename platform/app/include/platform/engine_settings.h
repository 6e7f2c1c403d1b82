// SPDX-License-Identifier: MIT
// The engine settings every web view gets, one table for every engine. Each
// backend applies each row in a switch over EngineSetting, so a new row does
// not build until every backend says what it does with it; where an engine
// has no such setting, the row says what that engine does instead.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace platform {

enum class EngineSetting : std::uint8_t {
  StatusBar,
  DevTools,
  ZoomControl,
  PinchZoom,
  SwipeNavigation,
  Scripts,
  DefaultContextMenus,
  BrowserAcceleratorKeys,
  GeneralAutofill,
  NonClientRegionSupport,
  ExternalDrop,
  WebMessages,
  AutoplayWithoutGesture,
};

struct EngineSettingRow {
  EngineSetting setting;
  bool on;
  std::string_view effect;     // what the user notices
  std::string_view webkitgtk;  // how WebKitGTK gets it, or what it does instead
  std::string_view webview2;   // how WebView2 gets it, or what it does instead
};

inline constexpr std::array ENGINE_SETTINGS{
    EngineSettingRow{EngineSetting::StatusBar, false,
                     "hovering a link shows no address at the bottom of the page",
                     "has no status bar", "IsStatusBarEnabled"},
    EngineSettingRow{EngineSetting::DevTools, false, "developer tools cannot be opened",
                     "enable-developer-extras", "AreDevToolsEnabled"},
    EngineSettingRow{EngineSetting::ZoomControl, false,
                     "Ctrl with the wheel, Ctrl+plus and Ctrl+minus do not zoom",
                     "has no zoom keys or wheel zoom of its own", "IsZoomControlEnabled"},
    EngineSettingRow{EngineSetting::PinchZoom, false, "touch pinch does not zoom",
                     "has no setting: touch pinch zooms the page", "IsPinchZoomEnabled"},
    EngineSettingRow{EngineSetting::SwipeNavigation, false,
                     "a horizontal swipe does not go back or forward",
                     "enable-back-forward-navigation-gestures", "IsSwipeNavigationEnabled"},
    EngineSettingRow{EngineSetting::Scripts, true, "pages run scripts", "enable-javascript",
                     "IsScriptEnabled"},
    EngineSettingRow{EngineSetting::DefaultContextMenus, true,
                     "the engine's menu shows where the page lets the event through",
                     "its context menu is on unless a handler refuses it",
                     "AreDefaultContextMenusEnabled"},
    EngineSettingRow{EngineSetting::BrowserAcceleratorKeys, true,
                     "the engine's find, print and reload keys work",
                     "has none: the backend's find bar, print dialog and reload take the "
                     "keys the page leaves alone",
                     "AreBrowserAcceleratorKeysEnabled, left at its default"},
    EngineSettingRow{EngineSetting::GeneralAutofill, true,
                     "the engine may offer earlier entries for form fields",
                     "has no autofill of its own", "IsGeneralAutofillEnabled"},
    EngineSettingRow{EngineSetting::NonClientRegionSupport, true,
                     "a page may mark areas that drag the window (CSS app-region)",
                     "has no app-region support", "IsNonClientRegionSupportEnabled, where offered"},
    EngineSettingRow{EngineSetting::ExternalDrop, false,
                     "files dragged from other programs never reach the page",
                     "the backend refuses drags from other programs; drags within the page work",
                     "AllowExternalDrop"},
    EngineSettingRow{EngineSetting::WebMessages, true, "the invoke channel's transport",
                     "a script message handler", "IsWebMessageEnabled"},
    EngineSettingRow{EngineSetting::AutoplayWithoutGesture, true,
                     "media may start playing without a click",
                     "media-playback-requires-user-gesture off and the autoplay policy",
                     "--autoplay-policy=no-user-gesture-required"},
};

constexpr bool engine_setting(EngineSetting setting) {
  for (const EngineSettingRow& row : ENGINE_SETTINGS) {
    if (row.setting == setting) return row.on;
  }
  return false;
}

}  // namespace platform
