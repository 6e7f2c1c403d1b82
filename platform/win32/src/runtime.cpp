// SPDX-License-Identifier: MIT
#include "runtime.h"

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

namespace platform::win32 {
namespace {

constexpr wchar_t RUNTIME_MISSING_TEXT[] =
    L"Could not find the WebView2 Runtime.\n"
    L"\n"
    L"Make sure it is installed or download it from "
    L"<A href=\"https://developer.microsoft.com/en-us/microsoft-edge/webview2/\">"
    L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/</A>\n"
    L"\n"
    L"You may have it installed on another user account, but it is not available for this one.\n";

HRESULT CALLBACK dialog_callback(HWND dialog, UINT notification, WPARAM, LPARAM lparam, LONG_PTR) {
  if (notification == TDN_HYPERLINK_CLICKED) {
    ShellExecuteW(dialog, L"open", reinterpret_cast<LPCWSTR>(lparam), nullptr, nullptr,
                  SW_SHOWNORMAL);
  }
  return S_OK;
}

}  // namespace

WebViewRuntime find_webview_runtime() {
  using GetVersionFn = HRESULT STDAPICALLTYPE(PCWSTR, LPWSTR*);
  WebViewRuntime runtime;
  runtime.loader.reset(LoadLibraryW(LOADER_DLL));
  auto* get_version = find_function<GetVersionFn>(runtime.loader.get(),
                                                  "GetAvailableCoreWebView2BrowserVersionString");
  if (!get_version) return runtime;
  LPWSTR version = nullptr;
  runtime.available = SUCCEEDED(get_version(nullptr, &version));
  if (version) CoTaskMemFree(version);
  return runtime;
}

void show_runtime_missing_dialog() {
  using TaskDialogIndirectFn = HRESULT WINAPI(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
  // Version 6 of the common controls (selected by the manifest) has the task dialog.
  const OwnedModule comctl(LoadLibraryW(L"comctl32.dll"));
  auto* task_dialog = find_function<TaskDialogIndirectFn>(comctl.get(), "TaskDialogIndirect");
  if (!task_dialog) return;

  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(config);
  config.hwndParent = nullptr;
  config.hInstance = GetModuleHandleW(nullptr);
  config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = L"Error";
  config.pszMainIcon = TD_ERROR_ICON;
  config.pszContent = RUNTIME_MISSING_TEXT;
  config.pfCallback = dialog_callback;
  int button = 0;
  task_dialog(&config, &button, nullptr, nullptr);
}

}  // namespace platform::win32
