// SPDX-License-Identifier: MIT
// A stand-in for the web view runtime's loader DLL: it reports a runtime as
// available and writes, on the standard error stream, the runtime folder
// variable as the loader would read it. Creating an environment fails as with
// an unusable profile folder, or with FAKE_LOADER_ENVIRONMENT=hang never
// completes, which keeps the shell's window open while its web view is
// being created.
#include <objbase.h>
#include <windows.h>

#include <string>

namespace {

void write_stderr(const std::string& text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
}

std::string variable(const wchar_t* name) {
  wchar_t value[1024] = {};
  const DWORD n = GetEnvironmentVariableW(name, value, 1024);
  if (n == 0 || n >= 1024) return "(unset)";
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, value, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, value, static_cast<int>(n), out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT
    __stdcall GetAvailableCoreWebView2BrowserVersionString(PCWSTR browser_folder, LPWSTR* version) {
  write_stderr("fake-loader: browser_folder=" + std::string(browser_folder ? "given" : "none") +
               " WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=" +
               variable(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER") + "\n");
  static const wchar_t VERSION[] = L"145.0.3800.47";
  *version = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof(VERSION)));
  if (!*version) return E_OUTOFMEMORY;
  CopyMemory(*version, VERSION, sizeof(VERSION));
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT
    __stdcall CreateCoreWebView2EnvironmentWithOptions(PCWSTR, PCWSTR, IUnknown*,
                                                       IUnknown* handler) {
  if (variable(L"FAKE_LOADER_ENVIRONMENT") == "hang") {
    handler->AddRef();  // kept for a completion that never comes
    return S_OK;
  }
  return E_ACCESSDENIED;
}
