// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

namespace platform::win32 {

// Declares the process aware of display scaling, the best way the system
// offers: per-monitor v2, per-monitor, the older per-monitor call, then
// system-wide. Failures are ignored (the process then stays as it was).
void declare_dpi_awareness();

// Dots per inch of a monitor (96 when the system cannot tell).
UINT monitor_dpi(HMONITOR monitor);

// Dots per inch of a window's monitor as the window sees it.
UINT window_dpi(HWND window);

// The outer size of a window with this style whose client area is `client`.
SIZE outer_size(SIZE client, DWORD style, DWORD ex_style, UINT dpi);

}  // namespace platform::win32
