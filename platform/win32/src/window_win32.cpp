// SPDX-License-Identifier: MIT
// Native windows, each filled with one web view.
#include <dwmapi.h>
#include <objbase.h>
#include <shlobj.h>

#include <cmath>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "backend_win32.h"
#include "com.h"
#include "dpi.h"
#include "engine.h"
#include "platform/win32/icon.h"
#include "platform/win32/native_window.h"
#include "platform/win32_util.h"
#include "runtime.h"
#include "window_impl.h"

namespace platform::win32 {
namespace {

using backend::Window;

// The largest extent the window manager accepts for a window.
constexpr LONG MAX_WINDOW_EXTENT = 32767;

// Scales by dpi over 96, the default screen DPI, and rounds to the nearest pixel: 1440 at 144 dpi
// gives 2160, and 681 at 120 dpi gives 851.25, so 851.
int to_physical(double logical, UINT dpi) {
  return static_cast<int>(std::lround(logical * dpi / USER_DEFAULT_SCREEN_DPI));
}

SIZE physical_size(LogicalSize size, UINT dpi) {
  return {to_physical(size.width, dpi), to_physical(size.height, dpi)};
}

// The title bar in the system's light or dark apps theme, as the window's
// theme. Before Windows 10 20H1 the attribute is unknown and nothing changes.
void follow_system_theme(HWND hwnd) {
  constexpr DWORD USE_IMMERSIVE_DARK_MODE = 20;  // DWMWA_USE_IMMERSIVE_DARK_MODE
  const BOOL dark = system_theme() == Theme::Dark ? TRUE : FALSE;
  DwmSetWindowAttribute(hwnd, USE_IMMERSIVE_DARK_MODE, &dark, sizeof(dark));
}

// Null until WM_NCCREATE has stored the pointer and again once WM_NCDESTROY has cleared it, so
// callers must test the result.
Window* window_of(HWND hwnd) {
  return reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    // The pointer that make_native_window passed as the last argument of CreateWindowExW. Storing
    // it and the handle here lets the messages sent during creation find both.
    auto* window = static_cast<Window*>(create->lpCreateParams);
    window->hwnd = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  if (message == WM_GETMINMAXINFO) {
    // Also sent before WM_NCCREATE, when the window's size is first checked.
    // No maximum size: a window larger than the screen keeps its size.
    auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
    info->ptMaxTrackSize = {MAX_WINDOW_EXTENT, MAX_WINDOW_EXTENT};
    const Window* window = window_of(hwnd);
    if (window && window->min_inner_size) {
      const UINT dpi = window_dpi(hwnd);
      // min_inner_size describes the client area while the tracking size includes the frame, so
      // the frame is added. Computed anew for each message, the limit follows the window's current
      // DPI.
      const SIZE outer =
          outer_size(physical_size(*window->min_inner_size, dpi), window->style, 0, dpi);
      info->ptMinTrackSize = {outer.cx, outer.cy};
    }
    return 0;
  }
  Window* window = window_of(hwnd);
  if (!window) return DefWindowProcW(hwnd, message, wparam, lparam);

  switch (message) {
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      // Takes the rectangle the system proposes for the new DPI. The size change comes back as
      // WM_SIZE, which resizes the web view.
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      // There is no engine until create_window has stored it, so sizes that arrive earlier are
      // dropped here and create_window applies the client area itself.
      if (window->engine) {
        RECT client{};
        GetClientRect(hwnd, &client);
        window->engine->resize(client);
      }
      return 0;
    case WM_MOVE:
    case WM_MOVING:
      if (window->engine) window->engine->parent_moved();
      break;
    case WM_COMMAND:
      // From a menu (not an accelerator or a control).
      if (HIWORD(wparam) == 0 && lparam == 0) {
        menu_command(*window, LOWORD(wparam));
        return 0;
      }
      break;
    case MSG_SHOW_POPUP:
      show_pending_popup(*window);
      return 0;
    case WM_SETFOCUS:
      // The web view fills the window, so focus that lands on the frame is handed on; otherwise
      // typing would not reach the page.
      if (window->engine) window->engine->focus();
      return 0;
    case WM_CLOSE:
      // Closed while its web view is being created: creation stops first,
      // then the window closes as usual.
      if (window->creating) {
        // The engine's creation watches this flag through options.abandon. Returning 0 keeps
        // DefWindowProcW from destroying the window under it; create_window posts WM_CLOSE again
        // afterwards.
        window->close_requested = true;
        return 0;
      }
      break;
    case WM_SETTINGCHANGE:
      if (lparam &&
          std::wstring_view(reinterpret_cast<const wchar_t*>(lparam)) == L"ImmersiveColorSet") {
        follow_system_theme(hwnd);
      }
      break;
    case WM_DESTROY:
      // Released while the parent handle still exists. The null pointer left behind makes later
      // size, move and focus messages skip the engine.
      window->engine.reset();
      // The menu bar is the window's to destroy, not the system's.
      SetMenu(hwnd, nullptr);
      return 0;
    case WM_NCDESTROY: {
      // The default handling runs first and its result is kept in a local, because the window
      // object may be gone by the time it is returned.
      const LRESULT result = DefWindowProcW(hwnd, message, wparam, lparam);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      // A null handle tells ~Window that there is nothing left to destroy, and makes state(),
      // close() and the other operations return early.
      window->hwnd = nullptr;
      // The core may release the window from here: touch nothing afterwards.
      if (window->report_close) window->events->closed();
      return result;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// FOLDERID_LocalAppData joined with the application identifier.
std::optional<std::filesystem::path> profile_folder(const ShellConfig& config) {
  CoText local_app_data;
  const HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, local_app_data.put());
  // Without a known folder the result is empty; create_window then creates no directory and hands
  // the empty option to the engine.
  if (FAILED(hr) || !local_app_data.get()) return std::nullopt;
  return std::filesystem::path(local_app_data.get()) / widen(config.app_identifier);
}

// The user's user-interface language as a locale name; neutral names allowed.
std::wstring user_language() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  const LCID lcid = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
  // The count returned includes the terminator, so zero means failure, and the caller gets an
  // empty name.
  if (LCIDToLocaleName(lcid, name, LOCALE_NAME_MAX_LENGTH, LOCALE_ALLOW_NEUTRAL_NAMES) <= 0) {
    return {};
  }
  return name;
}

}  // namespace

Theme system_theme() {
  // Starts as light, so a missing value, or one that is not a DWORD, leaves the light theme. Only
  // a successful read of 0 gives Dark.
  DWORD light = 1;
  DWORD size = sizeof(light);
  const LSTATUS status = RegGetValueW(
      HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
      L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  return status == ERROR_SUCCESS && light == 0 ? Theme::Dark : Theme::Light;
}

Result<void> register_window_class(HINSTANCE instance) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof(existing);
  // A class that is already registered counts as success, so this can be called more than once.
  if (GetClassInfoExW(instance, WINDOW_CLASS, &existing)) return {};
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = window_proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = WINDOW_CLASS;
  if (!RegisterClassExW(&wc)) {
    return fail("failed to register the window class: " + last_error_text());
  }
  return {};
}

namespace {

Result<std::unique_ptr<Window>> make_native_window(backend::Win32Backend& loop,
                                                   const WindowSpec& spec, WebViewEvents& events) {
  // The window has no monitor before it exists, so its first size is computed with the primary
  // monitor's DPI.
  const HMONITOR primary = MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
  const UINT dpi = monitor_dpi(primary);
  DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  // A fixed-size window loses both the sizing border and the maximise button. This comes before
  // outer_size, which computes the frame from the final style.
  if (!spec.resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
  const SIZE outer = outer_size(physical_size(spec.inner_size, dpi), style, 0, dpi);

  // These values let the system choose the place; they stay when centring was not asked for or the
  // monitor query fails.
  int x = CW_USEDEFAULT;
  int y = CW_USEDEFAULT;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  if (spec.center && GetMonitorInfoW(primary, &monitor)) {
    // Centred on the work area; nothing clamps it into the work area.
    const RECT& work = monitor.rcWork;
    // With a work area from 0 to 1920 and an outer width of 1456, x is 232. A window wider than
    // the work area gets a negative offset: 1366 and 1456 give -45. Dividing by 2.0 keeps the half
    // pixel for lround.
    x = static_cast<int>(std::lround(work.left + ((work.right - work.left) - outer.cx) / 2.0));
    y = static_cast<int>(std::lround(work.top + ((work.bottom - work.top) - outer.cy) / 2.0));
  }

  // On the heap, so the address kept in the window's user data stays valid when the unique_ptr is
  // moved to the caller.
  auto window = std::make_unique<Window>();
  window->backend = &loop;
  window->events = &events;
  window->style = style;
  window->min_inner_size = spec.min_inner_size;
  // window_proc runs before this call returns, so the fields above must be set first. WM_NCCREATE
  // stores the handle, which is why the return value is only tested.
  if (!CreateWindowExW(0, WINDOW_CLASS, widen(spec.title).c_str(), style, x, y, outer.cx, outer.cy,
                       nullptr, nullptr, loop.instance, window.get())) {
    return fail("failed to create the window: " + last_error_text());
  }
  if (const auto& image = loop.context->default_window_icon()) {
    // WM_SETICON does not take ownership, so the window object keeps the icon for as long as the
    // window may show it.
    window->icon.reset(create_icon(*image));
    if (window->icon) {
      const auto icon = reinterpret_cast<LPARAM>(window->icon.get());
      SendMessageW(window->hwnd, WM_SETICON, ICON_BIG, icon);
      SendMessageW(window->hwnd, WM_SETICON, ICON_SMALL, icon);
    }
  }
  // Set before the window is shown, so that the title bar does not first appear in the other
  // theme.
  follow_system_theme(window->hwnd);
  ShowWindow(window->hwnd, SW_SHOWNORMAL);
  UpdateWindow(window->hwnd);
  return window;
}

}  // namespace

// Gives a window without a web view. report_close stays false here, so WM_NCDESTROY does not call
// closed() for it.
Result<std::unique_ptr<BackendWindow>> create_native_window(Backend& win32_backend,
                                                            const WindowSpec& spec,
                                                            WebViewEvents& events) {
  auto window =
      make_native_window(static_cast<backend::Win32Backend&>(win32_backend), spec, events);
  if (!window) return std::unexpected(window.error());
  return std::unique_ptr<BackendWindow>(std::move(*window));
}

HWND native_handle(const BackendWindow& window) {
  return static_cast<const backend::Window&>(window).hwnd;
}

void toggle_fullscreen(backend::Window& window) {
  HWND hwnd = window.hwnd;
  if (!window.fullscreen) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    window.windowed_placement.length = sizeof(WINDOWPLACEMENT);
    // Both queries come before any change: if one fails, the window keeps its frame and fullscreen
    // stays false.
    if (!GetWindowPlacement(hwnd, &window.windowed_placement) ||
        !GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor)) {
      return;
    }
    window.windowed_style = GetWindowLongPtrW(hwnd, GWL_STYLE);
    SetWindowLongPtrW(hwnd, GWL_STYLE, window.windowed_style & ~LONG_PTR{WS_OVERLAPPEDWINDOW});
    const RECT& area = monitor.rcMonitor;
    // rcMonitor is the whole monitor, taskbar included, unlike rcWork. SWP_FRAMECHANGED makes the
    // system recompute the frame after the style change.
    SetWindowPos(hwnd, HWND_TOP, area.left, area.top, area.right - area.left,
                 area.bottom - area.top, SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    window.fullscreen = true;
  } else {
    // The style goes back before the placement, so the restored rectangle applies to a window that
    // has its frame again.
    SetWindowLongPtrW(hwnd, GWL_STYLE, window.windowed_style);
    SetWindowPlacement(hwnd, &window.windowed_placement);
    // Neither moves nor resizes; it only has the frame recomputed for the restored style.
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    window.fullscreen = false;
  }
}

}  // namespace platform::win32

namespace platform::backend {
namespace {

using win32::extent;
using win32::narrow;
using win32::scale_of;
using win32::widen;

// False for a class with CS_NOCLOSE or a greyed or disabled close item. A window without a system
// menu, or whose menu lacks the item (state -1), counts as closable.
bool can_close(HWND hwnd) {
  if (GetClassLongPtrW(hwnd, GCL_STYLE) & CS_NOCLOSE) return false;
  HMENU system_menu = GetSystemMenu(hwnd, FALSE);
  if (!system_menu) return true;
  const UINT state = GetMenuState(system_menu, SC_CLOSE, MF_BYCOMMAND);
  return state == static_cast<UINT>(-1) || (state & (MF_GRAYED | MF_DISABLED)) == 0;
}

}  // namespace

Window::~Window() {
  if (hwnd) {
    // DestroyWindow runs WM_DESTROY and WM_NCDESTROY before it returns; clearing the flag first
    // keeps closed() from being called during destruction.
    report_close = false;
    DestroyWindow(hwnd);
  }
}

Result<std::unique_ptr<BackendWindow>> Win32Backend::create_window(const WindowSpec& spec,
                                                                   std::string_view start_url,
                                                                   WebViewEvents& events) {
  using namespace win32;
  Win32Backend& loop = *this;
  // Checked before anything native is created, so a missing runtime leaves no window to undo.
  if (!loop.runtime.available) {
    show_runtime_missing_dialog();
    return fail(RUNTIME_MISSING_ERROR);
  }
  auto window = make_native_window(loop, spec, events);
  if (!window) return std::unexpected(window.error());

  Window& created = **window;
  EngineOptions options;
  options.parent = created.hwnd;
  options.create_environment = loop.runtime.create_environment;
  options.spec = &spec;
  options.start_url = start_url;
  options.events = &events;
  options.local_origin = &local_origin();
  options.user_data_folder = profile_folder(loop.context->config());
  options.language = user_language();
  // Both flags live in the heap-allocated window, so window_proc and the engine's creation see the
  // same values while messages are handled.
  options.abandon = &created.close_requested;
  options.busy = &created.creating;
  if (options.user_data_folder) {
    // A folder that already exists is not an error. On failure the return destroys the window,
    // without closed(), since report_close is still false.
    std::error_code ec;
    std::filesystem::create_directories(*options.user_data_folder, ec);
    if (ec) {
      return fail("failed to create the profile folder " +
                  narrow(options.user_data_folder->wstring()) + ": " + ec.message());
    }
  }

  // Between these two assignments WM_CLOSE only records the request. The flag must be cleared
  // before the WM_CLOSE posted below is handled, or that one would be held back too.
  created.creating = true;
  auto engine = create_engine(options);
  created.creating = false;
  if (!engine) return std::unexpected(engine.error());
  // WM_NCDESTROY clears the handle, so null here means the window went away while create_engine
  // ran.
  if (!created.hwnd) return fail("the window was destroyed while its web view was being created");
  created.report_close = true;
  if (!*engine) {
    // Abandoned: the window closes now, or the loop is already ending.
    if (created.close_requested) PostMessageW(created.hwnd, WM_CLOSE, 0, 0);
    return window;
  }
  created.engine = std::move(*engine);
  RECT client{};
  GetClientRect(created.hwnd, &client);
  created.engine->resize(client);
  // The window was created focused; now the web view takes the focus, so the
  // user can type without clicking first.
  created.engine->focus();
  return window;
}

Result<void> Window::evaluate_script(std::string_view source) {
  // True after an abandoned creation and once WM_DESTROY has released the engine.
  if (!engine) return fail("the window has no web view");
  return engine->evaluate_script(source);
}

const AppLocalOrigin& Win32Backend::local_origin() const { return WINDOWS_APP_LOCAL_ORIGIN; }

WindowState Window::state() {
  WindowState state;
  // A destroyed window reports the default state.
  if (!hwnd) return state;
  const int length = GetWindowTextLengthW(hwnd);
  if (length > 0) {
    // One more character for the terminator. The reported length can exceed the real one, so the
    // string is then cut to the count actually copied.
    std::wstring title(static_cast<std::size_t>(length) + 1, L'\0');
    title.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, title.data(), length + 1)));
    state.title = narrow(title);
  }
  RECT client{};
  GetClientRect(hwnd, &client);
  POINT origin{0, 0};
  // Turns the client area's own origin into screen coordinates, so inner_position leaves out the
  // frame that outer_position includes.
  ClientToScreen(hwnd, &origin);
  state.inner_position = {origin.x, origin.y};
  state.inner_size = {extent(client.left, client.right), extent(client.top, client.bottom)};
  RECT frame{};
  GetWindowRect(hwnd, &frame);
  state.outer_position = {frame.left, frame.top};
  state.outer_size = {extent(frame.left, frame.right), extent(frame.top, frame.bottom)};
  state.scale_factor = scale_of(win32::window_dpi(hwnd));
  state.theme = win32::system_theme();

  const auto current_style = GetWindowLongPtrW(hwnd, GWL_STYLE);
  const auto ex_style = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
  state.focused = GetForegroundWindow() == hwnd;
  state.maximized = IsZoomed(hwnd) != FALSE;
  state.minimized = IsIconic(hwnd) != FALSE;
  state.fullscreen = fullscreen;
  state.visible = IsWindowVisible(hwnd) != FALSE;
  // Fullscreen takes the frame away for a while; the flags are the window's own.
  const auto own_style = fullscreen ? windowed_style : current_style;
  state.resizable = (own_style & WS_THICKFRAME) != 0;
  state.maximizable = (own_style & WS_MAXIMIZEBOX) != 0;
  state.minimizable = (own_style & WS_MINIMIZEBOX) != 0;
  // WS_CAPTION combines two bits, one of them WS_BORDER, so both must be set; a plain border is no
  // title bar.
  state.decorated = (own_style & WS_CAPTION) == WS_CAPTION;
  state.closable = can_close(hwnd);
  state.enabled = IsWindowEnabled(hwnd) != FALSE;
  state.always_on_top = (ex_style & WS_EX_TOPMOST) != 0;
  // The web view fills the client area.
  state.webview_position = {0, 0};
  state.webview_size = state.inner_size;
  return state;
}

void Window::toggle_maximize() {
  if (!hwnd) return;
  ShowWindow(hwnd, IsZoomed(hwnd) ? SW_RESTORE : SW_MAXIMIZE);
}

// Posted: the window hears of it after the current callback.
void Window::close() {
  if (hwnd) PostMessageW(hwnd, WM_CLOSE, 0, 0);
}

void Window::set_title(std::string_view title) {
  if (hwnd) SetWindowTextW(hwnd, widen(title).c_str());
}

}  // namespace platform::backend
