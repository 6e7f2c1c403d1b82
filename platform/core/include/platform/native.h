// SPDX-License-Identifier: MIT
// Native operations behind the core command groups. Each backend defines
// them next to the operations of backend.h; the groups' logic stays portable.
// Called on the loop's thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.h"
#include "platform/context.h"
#include "platform/result.h"

namespace platform {

struct PhysicalPosition {
  std::int64_t x = 0;
  std::int64_t y = 0;
};

struct PhysicalSize {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
};

enum class Theme : std::uint8_t { Light, Dark };

// What the window group's queries answer, read in one go.
struct WindowState {
  std::string title;
  PhysicalPosition inner_position;  // client area, screen coordinates
  PhysicalPosition outer_position;  // frame included
  PhysicalSize inner_size;
  PhysicalSize outer_size;
  double scale_factor = 1;
  Theme theme = Theme::Light;
  bool focused = false;
  bool maximized = false;
  bool minimized = false;
  bool fullscreen = false;
  bool visible = false;
  bool resizable = false;
  bool maximizable = false;
  bool minimizable = false;
  bool decorated = false;
  bool closable = false;
  bool enabled = false;
  bool always_on_top = false;
  PhysicalPosition webview_position;  // relative to the client area
  PhysicalSize webview_size;
};

struct Monitor {
  std::string name;
  PhysicalPosition position;
  PhysicalSize size;
  PhysicalPosition work_position;
  PhysicalSize work_size;
  double scale_factor = 1;
  bool primary = false;
};

// The folders the path group resolves; the App* ones and Resource, Temp are
// derived by the core, the rest come from the system.
enum class BaseDirectory : std::uint8_t {
  Audio,
  Cache,
  Config,
  Data,
  LocalData,
  Desktop,
  Document,
  Download,
  Font,
  Home,
  Picture,
  Public,
  Runtime,
  Template,
  Video,
  Temp,
  Resource,
  AppConfig,
  AppData,
  AppLocalData,
  AppCache,
  AppLog,
};

enum class MenuItemKind : std::uint8_t { Menu, Submenu, Normal, Check, Separator, Predefined };

// Actions of predefined items; the backend performs them itself except Quit,
// which it reports like any other item.
enum class PredefinedAction : std::uint8_t {
  None,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  Minimize,
  Maximize,
  Fullscreen,
  CloseWindow,
  Quit,
};

namespace accelerator_modifiers {
inline constexpr std::uint8_t CTRL = 1;
inline constexpr std::uint8_t SHIFT = 2;
inline constexpr std::uint8_t ALT = 4;
inline constexpr std::uint8_t SUPER = 8;
}  // namespace accelerator_modifiers

// A key combination; `key` is one of the canonical names parse_accelerator
// produces ("A", "7", "F5", "Enter", "PageUp", "Plus", ...).
struct Accelerator {
  std::uint8_t modifiers = 0;
  std::string key;

  friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

// What a menu or menu item shows and does.
struct MenuItemState {
  MenuItemKind kind = MenuItemKind::Normal;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<Accelerator> accelerator;
  std::shared_ptr<const RgbaImage> icon;  // shared with the image it was set from
  PredefinedAction action = PredefinedAction::None;
};

// A snapshot of a menu for the backend to build native widgets from.
struct MenuView : MenuItemState {
  std::uint64_t id = 0;
  std::vector<MenuView> children;
};

// Called with the id of an activated item, from the loop, after the native
// menu has finished handling the activation.
using MenuActivated = std::function<void(std::uint64_t item_id)>;

namespace backend {

// 9. The engine's and the toolkit's versions, for the app group.
std::string platform_version();

// 10. The kind of installer the running program was installed with, when known.
std::optional<std::string> installer_kind();

// 11. A system base directory; nothing when the system has none of that kind.
//     Only the kinds before Temp are asked for.
std::optional<std::filesystem::path> base_directory(BaseDirectory which);

// 12. The window's geometry and state flags.
WindowState window_state(Window& window);

// 13. Every monitor; the monitor that shows most of the window.
std::vector<Monitor> monitors();
std::optional<Monitor> monitor_of(Window& window);

// 14. The pointer's position in screen coordinates, when there is a pointer.
std::optional<PhysicalPosition> cursor_position();

// 15. Maximizes the window, or restores it when it is maximized.
void toggle_maximize(Window& window);

// 16. Asks the window to close as if the user closed it; happens after the
//     current callback returns.
void close_window(Window& window);

// 17. Sets the window's caption.
void set_window_title(Window& window, std::string_view title);

// 18. Shows `menu` (kind Menu) as the window's menu bar, replacing any
//     before; nullptr removes it.
void set_window_menu(Window& window, const MenuView* menu, MenuActivated on_activate);

// 19. Pops `menu` up at `at` (logical pixels in the client area) or at the
//     pointer, and returns at once.
Result<void> popup_menu(Window& window, const MenuView& menu, std::optional<LogicalPosition> at,
                        MenuActivated on_activate);

// The script expression whose value posts one string on the invoke channel
// (see invoke_channel.h); the backend routes those posts to invoke_message.
std::string_view invoke_transport_script();

}  // namespace backend
}  // namespace platform
