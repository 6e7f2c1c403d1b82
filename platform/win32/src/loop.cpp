// SPDX-License-Identifier: MIT
// The event loop: a Win32 message loop on the thread that created it.
#include "loop.h"

#include <ole2.h>

#include "dpi.h"
#include "win32.h"

namespace platform::backend {
namespace {

constexpr UINT MSG_READY = WM_APP + 1;

LRESULT CALLBACK message_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == MSG_READY) {
    auto* loop = reinterpret_cast<Loop*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (loop && loop->on_ready) {
      auto on_ready = std::move(loop->on_ready);
      loop->on_ready = nullptr;
      on_ready();
    }
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

Result<void> register_message_window_class(HINSTANCE instance) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof(existing);
  if (GetClassInfoExW(instance, win32::MESSAGE_WINDOW_CLASS, &existing)) return {};
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = message_window_proc;
  wc.hInstance = instance;
  wc.lpszClassName = win32::MESSAGE_WINDOW_CLASS;
  if (!RegisterClassExW(&wc)) {
    return fail("failed to register the loop's window class: " + win32::last_error_text());
  }
  return {};
}

}  // namespace

void Deleter::operator()(Loop* loop) const noexcept {
  if (!loop) return;
  if (loop->message_window) DestroyWindow(loop->message_window);
  if (loop->ole_initialized) OleUninitialize();
  delete loop;
}

Result<LoopPtr> create_loop(const ShellContext& context) {
  static bool dpi_declared = false;
  if (!dpi_declared) {
    win32::declare_dpi_awareness();
    dpi_declared = true;
  }

  LoopPtr loop(new Loop);
  loop->context = &context;
  loop->instance = GetModuleHandleW(nullptr);

  // The web view, drag and drop and ShellExecuteW want a single-threaded apartment.
  const HRESULT ole = OleInitialize(nullptr);
  if (FAILED(ole)) return fail("failed to initialise OLE: " + win32::error_text(ole));
  loop->ole_initialized = true;

  if (auto ok = register_message_window_class(loop->instance); !ok) {
    return std::unexpected(ok.error());
  }
  if (auto ok = win32::register_window_class(loop->instance); !ok) {
    return std::unexpected(ok.error());
  }
  loop->message_window = CreateWindowExW(0, win32::MESSAGE_WINDOW_CLASS, L"", 0, 0, 0, 0, 0,
                                         HWND_MESSAGE, nullptr, loop->instance, nullptr);
  if (!loop->message_window) {
    return fail("failed to create the loop's window: " + win32::last_error_text());
  }
  SetWindowLongPtrW(loop->message_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(loop.get()));

  auto runtime = win32::find_webview_runtime();
  if (!runtime) return std::unexpected(runtime.error());
  loop->runtime = std::move(*runtime);
  return loop;
}

int run_loop(Loop& loop, std::move_only_function<void()> on_ready) {
  loop.on_ready = std::move(on_ready);
  PostMessageW(loop.message_window, MSG_READY, 0, 0);
  MSG msg{};
  for (;;) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(msg.wParam);
    if (got == -1) return 1;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void quit_loop(Loop&, int exit_code) { PostQuitMessage(exit_code); }

}  // namespace platform::backend
