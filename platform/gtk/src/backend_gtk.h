// SPDX-License-Identifier: MIT
// The Linux backend's own state, shared by its source files.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drops_gtk.h"
#include "gobject_ptr.h"
#include "hang_gtk.h"
#include "platform/backend.h"
#include "platform/closing.h"
#include "platform/page_dialogs.h"
#include "platform/web_policy.h"
#include "profile_gtk.h"
#include "recovery_gtk.h"
#include "rendering_gtk.h"

namespace platform::backend {

// The script message handler that carries the invoke channel.
inline constexpr char INVOKE_HANDLER_NAME[] = "platformInvoke";
// The key under which a web view carries its Window.
inline constexpr char WINDOW_KEY[] = "platform-window";

class GtkBackend final : public Backend {
 public:
  Result<void> start(const ShellContext& context) override;
  int run(std::move_only_function<void()> on_ready) override;
  void quit(int exit_code) override;
  Result<std::unique_ptr<BackendWindow>> create_window(const WindowSpec& spec,
                                                       std::string_view start_url,
                                                       WebViewEvents& events) override;
  const AppLocalOrigin& local_origin() const override;
  std::string_view invoke_transport_script() const override;
  std::optional<std::filesystem::path> executable_path() override;
  Result<void> set_environment_variable(std::string_view name,
                                        const std::filesystem::path& value) override;
  std::string platform_version() override;
  std::optional<std::string> installer_kind() override;
  std::optional<std::filesystem::path> base_directory(BaseDirectory which) override;
  std::vector<Monitor> monitors() override;
  std::optional<PhysicalPosition> cursor_position() override;
  std::optional<RgbaImage> window_icon() override;

  const ShellContext* context = nullptr;  // set by start()
  std::move_only_function<void()> on_ready;
  int exit_code = 0;
  Compositing compositing = Compositing::EngineDefault;
  // Made when the session has no runtime folder of its own; outlives the engine.
  std::optional<PrivateRuntimeFolder> runtime_folder;
  // Where the compiled navigation filters go: the profile's cache folder.
  std::filesystem::path filter_store;
  // Made with the loop, so that the engine's processes start early; when
  // that fails, the first web view tries again and reports the failure.
  gtk::GObjectPtr<WebKitWebContext> web_context;
};

struct Window final : BackendWindow {
  explicit Window(WebViewEvents& web_view_events) : events(web_view_events) {}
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

  WebViewEvents& events;
  gtk::GObjectPtr<GtkWindow> window;
  gtk::GObjectPtr<WebKitWebView> web_view;
  GtkWidget* box = nullptr;       // holds the menu bar, if any, above the web view
  GtkWidget* menu_bar = nullptr;  // owned by the box
  gtk::GObjectPtr<GtkAccelGroup> menu_accelerators;
  // The URL of the document the web view shows. The engine's active URI moves
  // to a new address as soon as a load starts, while the old document still
  // runs and may post messages, so it is taken only once a load commits, or
  // when it changes within the same origin.
  std::string page_url;
  bool has_document = false;  // a document has committed in the main frame
  // The user left pointer lock (Escape) and has given no gesture since.
  bool pointer_lock_needs_gesture = false;
  // Cancelled when the window goes: its navigation filter is still compiling.
  gtk::GObjectPtr<GCancellable> filter_compilation;
  // Recent navigation targets that came with a user gesture: downloads the
  // user may be asked about.
  std::deque<std::string> download_sources;
  DownloadGate downloads{DownloadGate::QUEUE_LIMIT};
  // Downloads waiting for their turn at the save dialog, and the strip
  // below the web view that shows those running and done (downloads_gtk.h).
  struct QueuedDownload {
    DownloadId id;
    gtk::GObjectPtr<WebKitDownload> download;
    std::string suggested;
  };
  std::deque<QueuedDownload> queued_downloads;
  DownloadId last_download_id = 0;
  GtkWidget* download_strip = nullptr;  // owned by the box
  std::size_t downloads_in_progress = 0;
  // What the file input the page last clicked asks for (uploads_gtk.h).
  struct UploadHint {
    bool folder = false;
    bool multiple = false;
    std::string accept;
    std::chrono::steady_clock::time_point when;
  };
  std::optional<UploadHint> upload_hint;
  gtk::GObjectPtr<WebKitFileChooserRequest> upload_waiting;
  // The print and script dialogs the page opens (print_gtk.h, script_dialogs_gtk.h).
  PrintGate print;
  ScriptDialogGate script_dialogs;
  // When the top document announced a print() the engine has not asked for
  // yet, or when the engine asked for one that waits for its announcement
  // (print_gtk.h).
  std::optional<std::chrono::steady_clock::time_point> print_announced;
  std::optional<std::chrono::steady_clock::time_point> print_waiting;
  ForeignDrag foreign_drag;
  bool destroyed = false;
  // Closing asks the page, then the user when work still runs (platform/closing.h).
  WindowClosing closing;
  guint close_source = 0;  // the close decided, due once the current callback returns
  guint close_wait = 0;    // runs out when the page neither lets go nor asks
  std::unique_ptr<HungPageDialog> hung_page;
  // Last, so that it goes first: it still reaches the web view when it goes.
  std::unique_ptr<WebViewRecovery> recovery;
};

// The Window a web view belongs to; none once it has gone.
inline Window* window_of_view(WebKitWebView* web_view) {
  if (web_view == nullptr) return nullptr;
  return static_cast<Window*>(g_object_get_data(G_OBJECT(web_view), WINDOW_KEY));
}

// The image as a pixbuf; empty when its size and pixels disagree.
gtk::GObjectPtr<GdkPixbuf> pixbuf_of(const RgbaImage& image);

// Makes the engine's context (profile, schemes, handlers) once: start() tries
// early, and the first window again when that failed.
Result<void> ensure_web_context(GtkBackend& backend);

// Gives `window` its web view with every handler, and starts loading start_url.
void attach_web_view(GtkBackend& backend, Window& window, const WindowSpec& spec,
                     std::string_view start_url);

// GDK's logical pixels as physical ones.
inline std::int64_t physical(int logical, int scale) { return std::int64_t{logical} * scale; }

inline std::uint64_t physical_extent(int logical, int scale) {
  return logical <= 0 ? 0 : static_cast<std::uint64_t>(logical) * static_cast<std::uint64_t>(scale);
}

}  // namespace platform::backend
