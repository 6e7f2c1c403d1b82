// SPDX-License-Identifier: MIT
// The web view runtime: the loader DLL, the availability check and the
// dialog shown when no runtime is installed.
#pragma once

#include <windows.h>

#include "platform/result.h"
#include "platform/win32_util.h"

// The loader's interfaces, as its SDK declares them.
struct ICoreWebView2EnvironmentOptions;
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;

namespace platform::win32 {

inline constexpr wchar_t LOADER_DLL[] = L"WebView2Loader.dll";
inline constexpr char RUNTIME_MISSING_ERROR[] =
    "Could not find the webview runtime, make sure it is installed";

using GetBrowserVersionFn = HRESULT STDAPICALLTYPE(PCWSTR browser_folder, LPWSTR* version);
using CreateEnvironmentFn = HRESULT STDAPICALLTYPE(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

struct WebViewRuntime {
  OwnedModule loader;
  CreateEnvironmentFn* create_environment = nullptr;
  bool available = false;
};

// Loads the loader DLL from the program's own folder (never from PATH or the
// working folder) and asks it once whether a runtime is available. A loader
// that is missing, cannot be loaded or lacks an entry point is a broken
// installation, not a missing runtime: that is the error.
Result<WebViewRuntime> find_webview_runtime();

// The task dialog telling the user that no runtime is installed (a plain
// message box where the task dialog is unavailable); returns when the user
// has closed it.
void show_runtime_missing_dialog();

}  // namespace platform::win32
