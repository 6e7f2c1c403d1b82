// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <cstdint>

namespace platform::win32 {

// Declares the process aware of display scaling, the best way the system
// offers: per-monitor v2, per-monitor, the older per-monitor call, then
// system-wide. Failures are ignored (the process then stays as it was).
void declare_dpi_awareness();

// Dots per inch of a monitor (96 when the system cannot tell).
UINT monitor_dpi(HMONITOR monitor);

// Dots per inch of a window's monitor as the window sees it.
UINT window_dpi(HWND window);

// A scale factor: dots per inch against the system's 96.
inline double scale_of(UINT dpi) { return static_cast<double>(dpi) / USER_DEFAULT_SCREEN_DPI; }

// The length from `from` to `to`; none when reversed.
inline std::uint64_t extent(LONG from, LONG to) {
  return to <= from ? 0 : static_cast<std::uint64_t>(to - from);
}

// The outer size of a window with this style whose client area is `client`.
SIZE outer_size(SIZE client, DWORD style, DWORD ex_style, UINT dpi);

}  // namespace platform::win32
