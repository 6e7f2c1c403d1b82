// SPDX-License-Identifier: MIT
// The native window's state, shared by the window procedure and the native
// operations of the command groups.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "backend_win32.h"
#include "engine.h"
#include "platform/backend.h"
#include "platform/win32_util.h"

namespace platform::win32 {

// What a menu command identifier stands for.
struct MenuCommand {
  std::uint64_t item_id = 0;
  PredefinedAction action = PredefinedAction::None;
};

// A built menu: the native handle and its command identifiers (index + 1).
struct BuiltMenu {
  HMENU menu = nullptr;
  std::vector<MenuCommand> commands;
  std::shared_ptr<MenuActivated> activated;
  std::vector<OwnedBitmap> bitmaps;  // item icons, alive as long as the menu

  BuiltMenu() = default;
  BuiltMenu(const BuiltMenu&) = delete;
  BuiltMenu& operator=(const BuiltMenu&) = delete;
  BuiltMenu(BuiltMenu&&) noexcept;
  BuiltMenu& operator=(BuiltMenu&&) noexcept;
  ~BuiltMenu();
};

// Sent to a window to show its pending pop-up menu.
inline constexpr UINT MSG_SHOW_POPUP = WM_APP + 10;

}  // namespace platform::win32

namespace platform::backend {

struct Window final : BackendWindow {
  Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window() override;

  Result<void> evaluate_script(std::string_view source) override;
  WindowState state() override;
  std::optional<Monitor> monitor() override;
  void toggle_maximize() override;
  void close() override;
  void set_title(std::string_view title) override;
  void set_menu(const MenuView* menu, MenuActivated on_activate) override;
  Result<void> popup_menu(const MenuView& menu, std::optional<LogicalPosition> at,
                          MenuActivated on_activate) override;

  Win32Backend* backend = nullptr;
  WebViewEvents* events = nullptr;
  HWND hwnd = nullptr;
  DWORD style = 0;
  std::optional<LogicalSize> min_inner_size;
  win32::OwnedIcon icon;
  std::unique_ptr<win32::Engine> engine;
  bool report_close = false;     // set once the window is fully created
  bool creating = false;         // the web view is being created
  bool close_requested = false;  // the user closed the window meanwhile

  win32::BuiltMenu menu_bar;
  std::optional<win32::BuiltMenu> pending_popup;  // shown by MSG_SHOW_POPUP
  std::optional<POINT> popup_at;                  // screen coordinates; none: the pointer

  // Fullscreen: the style and placement to go back to.
  bool fullscreen = false;
  LONG_PTR windowed_style = 0;
  WINDOWPLACEMENT windowed_placement{};
};

}  // namespace platform::backend

namespace platform::win32 {

// The apps' theme of the personalisation settings; light when unset.
Theme system_theme();

// Fullscreen on the window's monitor, or back to the placement it had.
void toggle_fullscreen(backend::Window& window);

// A menu command (WM_COMMAND from a menu) for the window's menu bar.
void menu_command(backend::Window& window, WORD command);

// Shows the window's pending pop-up menu and handles the chosen item.
void show_pending_popup(backend::Window& window);

}  // namespace platform::win32
