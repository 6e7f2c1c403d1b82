// SPDX-License-Identifier: MIT
#include "runtime.h"

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>

#include "com.h"

namespace platform::win32 {
namespace {

constexpr wchar_t DOWNLOAD_PAGE[] =
    L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/";

std::wstring runtime_missing_text(bool with_link) {
  const std::wstring page = DOWNLOAD_PAGE;
  const std::wstring link = with_link ? L"<A href=\"" + page + L"\">" + page + L"</A>" : page;
  return L"Could not find the WebView2 Runtime.\n"
         L"\n"
         L"Make sure it is installed or download it from " +
         link +
         L"\n"
         L"\n"
         L"You may have it installed on another user account, but it is not available for this "
         L"one.\n";
}

HRESULT CALLBACK dialog_callback(HWND dialog, UINT notification, WPARAM, LPARAM lparam, LONG_PTR) {
  if (notification == TDN_HYPERLINK_CLICKED) {
    ShellExecuteW(dialog, L"open", reinterpret_cast<LPCWSTR>(lparam), nullptr, nullptr,
                  SW_SHOWNORMAL);
  }
  return S_OK;
}

std::string broken_install(const std::string& what) {
  return "broken installation: " + narrow(LOADER_DLL) + " in the program's folder " + what;
}

}  // namespace

Result<WebViewRuntime> find_webview_runtime() {
  WebViewRuntime runtime;
  runtime.loader.reset(LoadLibraryExW(
      LOADER_DLL, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
  if (!runtime.loader) return fail(broken_install("cannot be loaded: " + last_error_text()));
  auto* get_version = find_function<GetBrowserVersionFn>(
      runtime.loader.get(), "GetAvailableCoreWebView2BrowserVersionString");
  runtime.create_environment = find_function<CreateEnvironmentFn>(
      runtime.loader.get(), "CreateCoreWebView2EnvironmentWithOptions");
  if (!get_version || !runtime.create_environment) {
    return fail(
        broken_install("is not a WebView2 loader: it lacks " +
                       std::string(get_version ? "CreateCoreWebView2EnvironmentWithOptions"
                                               : "GetAvailableCoreWebView2BrowserVersionString")));
  }
  CoText version;
  runtime.available = SUCCEEDED(get_version(nullptr, version.put()));
  return runtime;
}

void show_runtime_missing_dialog() {
  using TaskDialogIndirectFn = HRESULT WINAPI(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
  // Version 6 of the common controls (selected by the manifest) has the task dialog.
  const OwnedModule comctl(LoadLibraryW(L"comctl32.dll"));
  auto* task_dialog = find_function<TaskDialogIndirectFn>(comctl.get(), "TaskDialogIndirect");
  if (!task_dialog) {
    MessageBoxW(nullptr, runtime_missing_text(false).c_str(), L"Error", MB_OK | MB_ICONERROR);
    return;
  }

  const std::wstring text = runtime_missing_text(true);
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(config);
  config.hwndParent = nullptr;
  config.hInstance = GetModuleHandleW(nullptr);
  config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = L"Error";
  config.pszMainIcon = TD_ERROR_ICON;
  config.pszContent = text.c_str();
  config.pfCallback = dialog_callback;
  int button = 0;
  if (FAILED(task_dialog(&config, &button, nullptr, nullptr))) {
    MessageBoxW(nullptr, runtime_missing_text(false).c_str(), L"Error", MB_OK | MB_ICONERROR);
  }
}

}  // namespace platform::win32
