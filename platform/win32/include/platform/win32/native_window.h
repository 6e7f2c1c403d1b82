// SPDX-License-Identifier: MIT
// The native half of a window, without its web view: for programs that test
// the window itself.
#pragma once

#include <windows.h>

#include "platform/backend.h"

namespace platform::win32 {

// Creates and shows the native window of `spec` (title, size, minimum size,
// position, default window icon) with no web view in it.
Result<backend::WindowPtr> create_native_window(backend::Loop& loop, const WindowSpec& spec,
                                                backend::WebViewEvents& events);

HWND native_handle(const backend::Window& window);

}  // namespace platform::win32
