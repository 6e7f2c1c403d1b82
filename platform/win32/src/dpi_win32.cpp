// SPDX-License-Identifier: MIT
// Display scaling. Everything newer than Windows Vista is looked up at run
// time, so the same executable runs where a call is missing.
#include "dpi.h"

#include "platform/win32_util.h"

namespace platform::win32 {
namespace {

// Values of the system's DPI_AWARENESS_CONTEXT and PROCESS_DPI_AWARENESS.
const auto CONTEXT_PER_MONITOR_AWARE = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-3));
const auto CONTEXT_PER_MONITOR_AWARE_V2 = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4));
constexpr int PROCESS_PER_MONITOR_AWARE = 2;
constexpr int MONITOR_DPI_EFFECTIVE = 0;

HMODULE user32() { return GetModuleHandleW(L"user32.dll"); }

HMODULE shcore() {
  static const HMODULE module = LoadLibraryW(L"shcore.dll");
  return module;
}

}  // namespace

void declare_dpi_awareness() {
  using SetContextFn = BOOL WINAPI(HANDLE);
  using SetAwarenessFn = HRESULT WINAPI(int);
  using SetAwareFn = BOOL WINAPI();

  if (auto* set_context = find_function<SetContextFn>(user32(), "SetProcessDpiAwarenessContext")) {
    if (!set_context(CONTEXT_PER_MONITOR_AWARE_V2)) set_context(CONTEXT_PER_MONITOR_AWARE);
    return;
  }
  if (auto* set_awareness = find_function<SetAwarenessFn>(shcore(), "SetProcessDpiAwareness")) {
    set_awareness(PROCESS_PER_MONITOR_AWARE);
    return;
  }
  if (auto* set_aware = find_function<SetAwareFn>(user32(), "SetProcessDPIAware")) set_aware();
}

UINT monitor_dpi(HMONITOR monitor) {
  using GetDpiForMonitorFn = HRESULT WINAPI(HMONITOR, int, UINT*, UINT*);
  if (auto* get_dpi = find_function<GetDpiForMonitorFn>(shcore(), "GetDpiForMonitor")) {
    UINT x = 0;
    UINT y = 0;
    if (SUCCEEDED(get_dpi(monitor, MONITOR_DPI_EFFECTIVE, &x, &y)) && x > 0) return x;
  }
  const ScreenDc screen(GetDC(nullptr));
  const int dpi = screen ? GetDeviceCaps(screen.get(), LOGPIXELSX) : 0;
  return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

UINT window_dpi(HWND window) {
  using GetDpiForWindowFn = UINT WINAPI(HWND);
  if (auto* get_dpi = find_function<GetDpiForWindowFn>(user32(), "GetDpiForWindow")) {
    const UINT dpi = get_dpi(window);
    if (dpi > 0) return dpi;
  }
  return monitor_dpi(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
}

SIZE outer_size(SIZE client, DWORD style, DWORD ex_style, UINT dpi) {
  using AdjustForDpiFn = BOOL WINAPI(RECT*, DWORD, BOOL, DWORD, UINT);
  RECT rect{0, 0, client.cx, client.cy};
  auto* adjust_for_dpi = find_function<AdjustForDpiFn>(user32(), "AdjustWindowRectExForDpi");
  if (!adjust_for_dpi || !adjust_for_dpi(&rect, style, FALSE, ex_style, dpi)) {
    AdjustWindowRectEx(&rect, style, FALSE, ex_style);
  }
  return {rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace platform::win32
