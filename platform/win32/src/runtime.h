// SPDX-License-Identifier: MIT
// The web view runtime: the loader DLL, the availability check and the
// dialog shown when no runtime is installed.
#pragma once

#include <windows.h>

#include "win32.h"

namespace platform::win32 {

inline constexpr wchar_t LOADER_DLL[] = L"WebView2Loader.dll";
inline constexpr char RUNTIME_MISSING_ERROR[] =
    "Could not find the webview runtime, make sure it is installed";

struct WebViewRuntime {
  OwnedModule loader;  // null when the DLL could not be loaded
  bool available = false;
};

// Loads the loader DLL and asks it once whether a runtime is available. Any
// failure, a missing DLL included, counts as no runtime.
WebViewRuntime find_webview_runtime();

// The task dialog telling the user that no runtime is installed; returns when
// the user has closed it.
void show_runtime_missing_dialog();

}  // namespace platform::win32
