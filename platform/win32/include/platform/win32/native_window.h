// SPDX-License-Identifier: MIT
// The native half of a window, without its web view: for programs that test
// the window itself.
#pragma once

#include <windows.h>

#include <memory>

#include "platform/backend.h"

namespace platform::win32 {

// Creates and shows the native window of `spec` (title, size, minimum size,
// position, default window icon) with no web view in it. `backend` comes
// from make_native_backend() and has been started.
Result<std::unique_ptr<BackendWindow>> create_native_window(Backend& backend,
                                                            const WindowSpec& spec,
                                                            WebViewEvents& events);

// The handle of a window of the Windows backend.
HWND native_handle(const BackendWindow& window);

}  // namespace platform::win32
