// SPDX-License-Identifier: MIT
// The one interface a window-system backend implements. The core calls it and
// never the other way round; a backend reports engine events through
// WebViewEvents. Backends apply decisions; the core (and through it the
// shell) makes them. Every call happens on the loop's thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_local.h"
#include "platform/context.h"
#include "platform/result.h"
#include "platform/window.h"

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

// A string posted on the invoke channel, as the engine still holds it. The
// core decides from its first characters and length whether it is read at
// all (invoke_intake.h); only then is `read` called, before invoke_message
// returns.
struct InvokePost {
  std::string head;        // the first INVOKE_KEY_LENGTH characters in UTF-8, or all when shorter
  std::size_t length = 0;  // in the engine's UTF-16 units
  // The whole post in UTF-8; nothing when it cannot be had.
  std::move_only_function<std::optional<std::string>()> read;
};

// A drag from another program over a web view. The engine never sees such
// drags: the backend takes them and the core hands them to the page as the
// events DRAG_EVENT_NAMES, when its document listens for them.
struct DragEvent {
  enum class Kind : std::uint8_t { Enter, Over, Drop, Leave };
  Kind kind = Kind::Enter;
  std::vector<std::string> paths;  // the dragged files; on Enter and Drop only
  PhysicalPosition position;       // from the web view's top-left corner; not on Leave
};

// The event each kind of drag reaches the page as, in the order of Kind.
inline constexpr std::string_view DRAG_EVENT_NAMES[] = {"drag-enter", "drag-over", "drag-drop",
                                                        "drag-leave"};

// What a web view reports to the core.
class WebViewEvents {
 public:
  virtual ~WebViewEvents() = default;
  // Whether the rule lets the main frame show `target_url` (first load, link,
  // script, redirect hop). Pure: the backend may ask for a target before it
  // knows whether the main frame or a frame navigates, and acts on a false
  // answer only for the main frame.
  virtual bool navigation_starting(std::string_view target_url) = 0;
  // Whether the document at `document_url` speaks for the service: its origin's
  // address (trust_address) is one the rule allows. What the shell grants a page
  // beyond showing it asks this, never whether the document's own URL is allowed.
  virtual bool document_trusted(std::string_view document_url) = 0;
  // A request of the app-local scheme, with its full URL; the answer goes to the engine as it is.
  virtual AppLocalResponse local_request(std::string_view request_url) = 0;
  // A string a frame posted on the invoke channel, with the URL of the
  // top-level page (the engine's, never the post's).
  virtual void invoke_message(InvokePost post, std::string_view page_url) = 0;
  // A new document has committed in the main frame. What the core keeps for the
  // document before it (listeners, callbacks, menus) goes.
  virtual void document_changed() {}
  // Whether the document shown listens for drags from other programs. For
  // one that does not the backend reads none of a drag's data and shows that
  // nothing can be dropped.
  virtual bool takes_drops() { return false; }
  // A drag from another program, for a document that takes drops.
  virtual void drag(const DragEvent& event) { (void)event; }
  // The user closed the window; the native window is already destroyed.
  virtual void closed() = 0;
};

// One native window with its web view. Destroying it closes the window
// without reporting closed().
class BackendWindow {
 public:
  virtual ~BackendWindow() = default;

  // Runs a script in the main frame of the web view (host-to-page answers).
  virtual Result<void> evaluate_script(std::string_view source) = 0;
  // The window's geometry and state flags.
  virtual WindowState state() = 0;
  // The monitor that shows most of the window.
  virtual std::optional<Monitor> monitor() = 0;
  // Maximizes the window, or restores it when it is maximized.
  virtual void toggle_maximize() = 0;
  // Asks the window to close as if the user closed it; happens after the
  // current callback returns.
  virtual void close() = 0;
  // Sets the window's caption.
  virtual void set_title(std::string_view title) = 0;
  // Shows `menu` (kind Menu) as the menu bar, replacing any before; nullptr removes it.
  // state() answers the layout with the change made as soon as this returns.
  virtual void set_menu(const MenuView* menu, MenuActivated on_activate) = 0;
  // Pops `menu` up at `at` (logical pixels in the client area) or at the
  // pointer, and returns at once.
  virtual Result<void> popup_menu(const MenuView& menu, std::optional<LogicalPosition> at,
                                  MenuActivated on_activate) = 0;
};

// The event loop and window-system integration of one operating system.
class Backend {
 public:
  virtual ~Backend() = default;

  // Starts the window system on the calling thread; the context outlives the backend.
  virtual Result<void> start(const ShellContext& context) = 0;
  // Runs the loop on the calling thread; on_ready runs once, from inside the
  // loop, when it is ready. Returns the exit code given to quit().
  virtual int run(std::move_only_function<void()> on_ready) = 0;
  // Makes run() return with exit_code once the current callback is done.
  virtual void quit(int exit_code) = 0;
  // A visible window with its web view, scripts, handlers and the app-local
  // scheme registered, loading start_url. New-window requests of the page are
  // always refused; nothing is ever opened outside the program. events
  // outlives the window.
  virtual Result<std::unique_ptr<BackendWindow>> create_window(const WindowSpec& spec,
                                                               std::string_view start_url,
                                                               WebViewEvents& events) = 0;

  // How this backend exposes the app-local scheme to its web views.
  virtual const AppLocalOrigin& local_origin() const = 0;
  // The script expression whose value posts one string on the invoke channel
  // (see invoke_channel.h); the backend routes those posts to invoke_message.
  virtual std::string_view invoke_transport_script() const = 0;

  // The running executable's full path, when the system can tell.
  virtual std::optional<std::filesystem::path> executable_path() = 0;
  // Sets a variable of the process environment.
  virtual Result<void> set_environment_variable(std::string_view name,
                                                const std::filesystem::path& value) = 0;
  // The engine's and the toolkit's versions, for the app group.
  virtual std::string platform_version() = 0;
  // The kind of installer the running program was installed with, when known.
  virtual std::optional<std::string> installer_kind() = 0;
  // A system base directory; nothing when the system has none of that kind.
  // Only the kinds before Temp are asked for.
  virtual std::optional<std::filesystem::path> base_directory(BaseDirectory which) = 0;
  // Every monitor.
  virtual std::vector<Monitor> monitors() = 0;
  // The pointer's position in screen coordinates, when there is a pointer.
  virtual std::optional<PhysicalPosition> cursor_position() = 0;
  // The icon the system keeps for the program itself, which its windows carry
  // instead of the shell's default; nothing when the system keeps none.
  // Asked once, before start().
  virtual std::optional<RgbaImage> window_icon() = 0;
};

}  // namespace platform
