// SPDX-License-Identifier: MIT
// The Windows backend: a Win32 message loop on the thread that started it,
// with WebView2 web views in native windows.
#include <ole2.h>
#include <shlobj.h>

#include <string>

#include "platform/native_backend.h"
#include "platform/win32/icon.h"

#include "backend_win32.h"
#include "com.h"
#include "dpi.h"
#include "platform/win32_util.h"
#include "runtime.h"

namespace platform::backend {
namespace {

// Runs the message loop and answers questions about the system it runs on, such as versions,
// folders and the executable's path. start() has to succeed before run(), because run() posts its
// first message to the message-only window that start() creates. That window keeps the backend's
// address in its user data, which is how the window procedure reaches the stored callback and
// calls it from inside the loop. quit() ends the loop, and its exit code becomes run()'s return
// value.
constexpr UINT MSG_READY = WM_APP + 1;

LRESULT CALLBACK message_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == MSG_READY) {
    auto* loop = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (loop && loop->on_ready) {
      // The callback moves to a local and the member is cleared before the call, so a second
      // MSG_READY, even one dispatched by a nested loop inside the callback, finds nothing to run.
      auto on_ready = std::move(loop->on_ready);
      loop->on_ready = nullptr;
      on_ready();
    }
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
  win32::CoText path;
  // KF_FLAG_DONT_VERIFY returns the path without checking that the folder exists, so callers may
  // get one that is still to be created.
  const HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, path.put());
  if (FAILED(hr) || !path.get() || !*path.get()) return std::nullopt;
  return std::filesystem::path(path.get());
}

// Formats major, minor and build, so 10, 0 and 22631 give "Windows 10.0.22631". RtlGetVersion is
// used because GetVersionExW's answer depends on the executable's manifest.
std::string windows_version() {
  using RtlGetVersionFn = LONG WINAPI(OSVERSIONINFOW*);
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof(info);
  auto* get_version =
      win32::find_function<RtlGetVersionFn>(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion");
  if (!get_version || get_version(&info) != 0) return "Windows";
  return "Windows " + std::to_string(info.dwMajorVersion) + "." +
         std::to_string(info.dwMinorVersion) + "." + std::to_string(info.dwBuildNumber);
}

std::string webview_version() {
  using GetVersionFn = HRESULT STDAPICALLTYPE(PCWSTR, LPWSTR*);
  // GetModuleHandleW finds only a DLL already loaded in the process, so the answer depends on the
  // loader being in by then.
  auto* get_version = win32::find_function<GetVersionFn>(
      GetModuleHandleW(win32::LOADER_DLL), "GetAvailableCoreWebView2BrowserVersionString");
  if (!get_version) return "unavailable";
  win32::CoText version;
  if (FAILED(get_version(nullptr, version.put())) || !version.get()) return "unavailable";
  return version.utf8();
}

Result<void> register_message_window_class(HINSTANCE instance) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof(existing);
  // Registering a class name twice for one module fails, so a class left by an earlier start()
  // counts as success.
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

// Must run on the thread that called start(): DestroyWindow and OleUninitialize both work per
// thread. The two checks let it clean up after a start() that failed partway.
Win32Backend::~Win32Backend() {
  if (message_window) DestroyWindow(message_window);
  if (ole_initialized) OleUninitialize();
}

Result<void> Win32Backend::start(const ShellContext& shell_context) {
  static bool dpi_declared = false;
  if (!dpi_declared) {
    // Awareness has to be declared before the process creates its first window, so this precedes
    // everything else here.
    win32::declare_dpi_awareness();
    dpi_declared = true;
  }

  // Only the address is kept, so the ShellContext must outlive the backend's use of it.
  context = &shell_context;
  instance = GetModuleHandleW(nullptr);

  // The web view, drag and drop and ShellExecuteW want a single-threaded apartment.
  const HRESULT ole = OleInitialize(nullptr);
  if (FAILED(ole)) return fail("failed to initialise OLE: " + win32::error_text(ole));
  // S_FALSE, meaning OLE was already initialised on this thread, also gets here and needs its own
  // matching OleUninitialize.
  ole_initialized = true;

  if (auto ok = register_message_window_class(instance); !ok) {
    return std::unexpected(ok.error());
  }
  if (auto ok = win32::register_window_class(instance); !ok) {
    return std::unexpected(ok.error());
  }
  message_window = CreateWindowExW(0, win32::MESSAGE_WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                   nullptr, instance, nullptr);
  if (!message_window) {
    return fail("failed to create the loop's window: " + win32::last_error_text());
  }
  // Without this the MSG_READY handler would read a null pointer and the ready callback would
  // never run.
  SetWindowLongPtrW(message_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

  auto found = win32::find_webview_runtime();
  if (!found) return std::unexpected(found.error());
  runtime = std::move(*found);
  return {};
}

int Win32Backend::run(std::move_only_function<void()> on_ready_callback) {
  on_ready = std::move(on_ready_callback);
  // Posted rather than called directly, so the callback runs once the loop is dispatching; a
  // quit() made inside it is then picked up by the next GetMessageW.
  PostMessageW(message_window, MSG_READY, 0, 0);
  MSG msg{};
  for (;;) {
    // The BOOL has three outcomes: 0 for WM_QUIT, -1 for an error, anything else for a message.
    // The null window filter takes messages for every window of this thread.
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(msg.wParam);
    if (got == -1) return 1;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// WM_QUIT goes to the calling thread's queue, so this must be called on the thread inside run().
void Win32Backend::quit(int exit_code) { PostQuitMessage(exit_code); }

std::optional<std::filesystem::path> Win32Backend::executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::nullopt;
    // A truncated path returns the full buffer size, so only a smaller n is a complete path. The
    // buffer doubles from 260 through 520 and so on to 33280, the last size tried.
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

Result<void> Win32Backend::set_environment_variable(std::string_view name,
                                                    const std::filesystem::path& value) {
  // Changes this process's environment block, which child processes started later inherit by
  // default.
  if (!SetEnvironmentVariableW(win32::widen(name).c_str(), value.c_str())) {
    return fail(win32::last_error_text());
  }
  return {};
}

std::string Win32Backend::platform_version() {
  return "WebView2 " + webview_version() + " (" + windows_version() + ")";
}

// The installer leaves its uninstaller next to the executable.
std::optional<std::string> Win32Backend::installer_kind() {
  const auto executable = executable_path();
  if (!executable) return std::nullopt;
  std::error_code ec;
  // The error_code overload does not throw; a failed lookup counts as no uninstaller.
  if (std::filesystem::is_regular_file(executable->parent_path() / L"uninstall.exe", ec)) {
    return "nsis";
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> Win32Backend::base_directory(BaseDirectory which) {
  switch (which) {
    case BaseDirectory::Audio:
      return known_folder(FOLDERID_Music);
    case BaseDirectory::Cache:
    case BaseDirectory::LocalData:
      return known_folder(FOLDERID_LocalAppData);
    case BaseDirectory::Config:
    case BaseDirectory::Data:
      return known_folder(FOLDERID_RoamingAppData);
    case BaseDirectory::Desktop:
      return known_folder(FOLDERID_Desktop);
    case BaseDirectory::Document:
      return known_folder(FOLDERID_Documents);
    case BaseDirectory::Download:
      return known_folder(FOLDERID_Downloads);
    case BaseDirectory::Home:
      return known_folder(FOLDERID_Profile);
    case BaseDirectory::Picture:
      return known_folder(FOLDERID_Pictures);
    case BaseDirectory::Public:
      return known_folder(FOLDERID_Public);
    case BaseDirectory::Template:
      return known_folder(FOLDERID_Templates);
    case BaseDirectory::Video:
      return known_folder(FOLDERID_Videos);
    // No per-user font folder or runtime folder is a known folder.
    case BaseDirectory::Font:
    case BaseDirectory::Runtime:
    default:
      return std::nullopt;
  }
}

std::string_view Win32Backend::invoke_transport_script() const {
  // The script evaluates to a function that holds postMessage and Reflect.apply as they were at
  // that moment, so later replacements by the page do not affect it.
  return "(() => { const webview = window.chrome.webview; const post = webview.postMessage;"
         " const apply = Reflect.apply; return (body) => { apply(post, webview, [body]); }; })()";
}

// The executable's icon resource; read before start() declares display-scaling
// awareness, so that it comes at the unscaled large-icon size.
std::optional<RgbaImage> Win32Backend::window_icon() {
  auto image = win32::read_executable_icon();
  if (!image) return std::nullopt;
  return std::move(*image);
}

}  // namespace platform::backend

namespace platform {

std::unique_ptr<Backend> make_native_backend() { return std::make_unique<backend::Win32Backend>(); }

}  // namespace platform
