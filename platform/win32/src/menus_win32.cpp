// SPDX-License-Identifier: MIT
// Menu bars and pop-up menus, and the predefined actions of their items.
#include <windows.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "backend_win32.h"
#include "dpi.h"
#include "platform/backend.h"
#include "platform/win32_util.h"
#include "window_impl.h"

namespace platform::win32 {

BuiltMenu::BuiltMenu(BuiltMenu&& other) noexcept
    : menu(std::exchange(other.menu, nullptr)),
      commands(std::move(other.commands)),
      activated(std::move(other.activated)),
      bitmaps(std::move(other.bitmaps)) {}

BuiltMenu& BuiltMenu::operator=(BuiltMenu&& other) noexcept {
  if (this != &other) {
    if (menu) DestroyMenu(menu);
    menu = std::exchange(other.menu, nullptr);
    commands = std::move(other.commands);
    activated = std::move(other.activated);
    bitmaps = std::move(other.bitmaps);
  }
  return *this;
}

// Submenus go with their parent.
BuiltMenu::~BuiltMenu() {
  if (menu) DestroyMenu(menu);
}

}  // namespace platform::win32

namespace platform::backend {
namespace {

using win32::BuiltMenu;
using win32::MenuCommand;
using win32::scale_of;
using win32::widen;

void editing_command(Window& window, const char* command) {
  if (!window.engine) return;
  (void)window.engine->evaluate_script(std::string("document.execCommand('") + command + "')");
}

void run_predefined(Window& window, PredefinedAction action) {
  switch (action) {
    case PredefinedAction::Undo:
      return editing_command(window, "undo");
    case PredefinedAction::Redo:
      return editing_command(window, "redo");
    case PredefinedAction::Cut:
      return editing_command(window, "cut");
    case PredefinedAction::Copy:
      return editing_command(window, "copy");
    case PredefinedAction::Paste:
      return editing_command(window, "paste");
    case PredefinedAction::SelectAll:
      return editing_command(window, "selectAll");
    case PredefinedAction::Minimize:
      ShowWindow(window.hwnd, SW_MINIMIZE);
      return;
    case PredefinedAction::Maximize:
      return window.toggle_maximize();
    case PredefinedAction::Fullscreen:
      return win32::toggle_fullscreen(window);
    case PredefinedAction::CloseWindow:
      return window.close();
    case PredefinedAction::Quit:
    case PredefinedAction::None:
      return;
  }
}

// What a menu shows after a tab for the canonical key names that are not
// letters, digits or function keys.
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> KEY_TEXT = {{
    {"Escape", "Esc"},
    {"Delete", "Del"},
    {"Insert", "Ins"},
    {"PageUp", "PgUp"},
    {"PageDown", "PgDn"},
    {"Plus", "+"},
    {"Minus", "-"},
    {"Comma", ","},
    {"Period", "."},
    {"Slash", "/"},
    {"Semicolon", ";"},
    {"Equal", "="},
    {"Quote", "'"},
    {"BracketLeft", "["},
    {"BracketRight", "]"},
    {"Backslash", "\\"},
}};

std::string accelerator_text(const Accelerator& accelerator) {
  namespace mods = accelerator_modifiers;
  std::string text;
  if (accelerator.modifiers & mods::CTRL) text += "Ctrl+";
  if (accelerator.modifiers & mods::SHIFT) text += "Shift+";
  if (accelerator.modifiers & mods::ALT) text += "Alt+";
  if (accelerator.modifiers & mods::SUPER) text += "Win+";
  std::string_view key = accelerator.key;
  if (key == "Backquote") key = "`";
  for (const auto& [name, shown] : KEY_TEXT) {
    if (key == name) key = shown;
  }
  return text + std::string(key);
}

// Menus take '&' as the mark of a mnemonic; the texts here have none.
std::wstring menu_text(const MenuView& view) {
  std::wstring text;
  for (wchar_t c : widen(view.text)) {
    if (c == L'&') text += L'&';
    text += c;
  }
  if (view.accelerator) text += L"\t" + widen(accelerator_text(*view.accelerator));
  return text;
}

// A premultiplied 32-bit bitmap of the icon at the size of small icons.
HBITMAP menu_bitmap(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() < std::size_t{image.width} * image.height * 4) {
    return nullptr;
  }
  const int size = std::max(GetSystemMetrics(SM_CXSMICON), 1);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = size;
  info.bmiHeader.biHeight = -size;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap || !bits) return bitmap;
  auto* out = static_cast<std::uint8_t*>(bits);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const std::size_t sx = std::size_t(x) * image.width / size;
      const std::size_t sy = std::size_t(y) * image.height / size;
      const std::uint8_t* in = &image.rgba[(sy * image.width + sx) * 4];
      std::uint8_t* pixel = out + (std::size_t(y) * size + x) * 4;
      const unsigned alpha = in[3];
      pixel[0] = static_cast<std::uint8_t>(in[2] * alpha / 255);
      pixel[1] = static_cast<std::uint8_t>(in[1] * alpha / 255);
      pixel[2] = static_cast<std::uint8_t>(in[0] * alpha / 255);
      pixel[3] = static_cast<std::uint8_t>(alpha);
    }
  }
  return bitmap;
}

void append_items(HMENU menu, const MenuView& view, BuiltMenu& built) {
  for (const MenuView& child : view.children) {
    if (child.kind == MenuItemKind::Separator) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    const std::wstring text = menu_text(child);
    UINT flags = MF_STRING | (child.enabled ? MF_ENABLED : MF_GRAYED);
    UINT_PTR id = 0;
    if (child.kind == MenuItemKind::Submenu) {
      HMENU submenu = CreatePopupMenu();
      if (!submenu) continue;
      append_items(submenu, child, built);
      flags |= MF_POPUP;
      id = reinterpret_cast<UINT_PTR>(submenu);
    } else {
      // Menu commands are 16-bit; 0 means none.
      if (built.commands.size() >= 0xFFFF) continue;
      if (child.kind == MenuItemKind::Check && child.checked) flags |= MF_CHECKED;
      built.commands.push_back(MenuCommand{child.id, child.action});
      id = built.commands.size();
    }
    if (!AppendMenuW(menu, flags, id, text.c_str())) {
      if (flags & MF_POPUP) DestroyMenu(reinterpret_cast<HMENU>(id));
      continue;
    }
    if (child.icon) {
      if (HBITMAP bitmap = menu_bitmap(*child.icon)) {
        built.bitmaps.emplace_back(bitmap);
        MENUITEMINFOW item{};
        item.cbSize = sizeof(item);
        item.fMask = MIIM_BITMAP;
        item.hbmpItem = bitmap;
        SetMenuItemInfoW(menu, static_cast<UINT>(GetMenuItemCount(menu) - 1), TRUE, &item);
      }
    }
  }
}

std::optional<BuiltMenu> build_menu(const MenuView& view, bool bar, MenuActivated on_activate) {
  BuiltMenu built;
  built.menu = bar ? CreateMenu() : CreatePopupMenu();
  if (!built.menu) return std::nullopt;
  built.activated = std::make_shared<MenuActivated>(std::move(on_activate));
  append_items(built.menu, view, built);
  return built;
}

// Runs the command's own action, then tells the core. Copies first: the core
// may replace the menu that holds the command.
void activate(Window* window, const MenuCommand& command,
              const std::shared_ptr<MenuActivated>& activated) {
  const auto keep = activated;
  if (window) run_predefined(*window, command.action);
  if (keep && *keep) (*keep)(command.item_id);
}

}  // namespace

void Window::set_menu(const MenuView* menu, MenuActivated on_activate) {
  if (!hwnd) return;
  BuiltMenu replaced = std::move(menu_bar);
  menu_bar = BuiltMenu{};
  if (menu) {
    if (auto built = build_menu(*menu, true, std::move(on_activate))) {
      menu_bar = std::move(*built);
    }
  }
  // The old menu is destroyed (with `replaced`) once the window no longer shows it.
  SetMenu(hwnd, menu_bar.menu);
  DrawMenuBar(hwnd);
}

Result<void> Window::popup_menu(const MenuView& menu, std::optional<LogicalPosition> at,
                                MenuActivated on_activate) {
  if (!hwnd || !IsWindowVisible(hwnd)) {
    return fail("the window cannot show a menu");
  }
  auto built = build_menu(menu, false, std::move(on_activate));
  if (!built) return fail("the menu could not be created: " + win32::last_error_text());
  std::optional<POINT> point;
  if (at) {
    const double scale = scale_of(win32::window_dpi(hwnd));
    POINT client{static_cast<LONG>(std::lround(at->x * scale)),
                 static_cast<LONG>(std::lround(at->y * scale))};
    ClientToScreen(hwnd, &client);
    point = client;
  }
  // Shown from the loop, so that this returns at once: a menu runs a loop of its own.
  if (!PostMessageW(hwnd, win32::MSG_SHOW_POPUP, 0, 0)) {
    return fail("the menu could not be shown: " + win32::last_error_text());
  }
  pending_popup = std::move(*built);
  popup_at = point;
  return {};
}

}  // namespace platform::backend

namespace platform::win32 {

void menu_command(backend::Window& window, WORD command) {
  const auto& commands = window.menu_bar.commands;
  if (command == 0 || command > commands.size()) return;
  const MenuCommand chosen = commands[command - 1];
  backend::activate(&window, chosen, window.menu_bar.activated);
}

void show_pending_popup(backend::Window& window) {
  if (!window.pending_popup) return;
  BuiltMenu popup = std::move(*window.pending_popup);
  window.pending_popup.reset();
  HWND hwnd = window.hwnd;
  POINT at{};
  if (window.popup_at) {
    at = *window.popup_at;
  } else if (!GetCursorPos(&at)) {
    return;
  }
  // Without the foreground the menu would not close when the user clicks elsewhere.
  SetForegroundWindow(hwnd);
  const UINT flags = TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN;
  const BOOL chosen = TrackPopupMenu(popup.menu, flags, at.x, at.y, 0, hwnd, nullptr);
  PostMessageW(hwnd, WM_NULL, 0, 0);
  if (chosen <= 0 || static_cast<std::size_t>(chosen) > popup.commands.size()) return;
  // The window may have gone while the menu was open; the activation still counts.
  backend::Window* still_there = IsWindow(hwnd) && GetWindowLongPtrW(hwnd, GWLP_USERDATA) ==
                                                       reinterpret_cast<LONG_PTR>(&window)
                                     ? &window
                                     : nullptr;
  backend::activate(still_there, popup.commands[static_cast<std::size_t>(chosen) - 1],
                    popup.activated);
}

}  // namespace platform::win32
