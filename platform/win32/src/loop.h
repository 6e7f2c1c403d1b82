// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <functional>

#include "platform/backend.h"
#include "runtime.h"

namespace platform::backend {

struct Loop {
  const ShellContext* context = nullptr;
  HINSTANCE instance = nullptr;
  win32::WebViewRuntime runtime;
  HWND message_window = nullptr;  // receives the loop's own messages
  std::move_only_function<void()> on_ready;
  bool ole_initialized = false;
};

}  // namespace platform::backend

namespace platform::win32 {

inline constexpr wchar_t WINDOW_CLASS[] = L"platform.window";
inline constexpr wchar_t MESSAGE_WINDOW_CLASS[] = L"platform.loop";

}  // namespace platform::win32

namespace platform::win32 {

// Registers the class of the application's windows (once per process).
Result<void> register_window_class(HINSTANCE instance);

}  // namespace platform::win32
