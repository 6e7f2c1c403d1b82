// SPDX-License-Identifier: MIT
// The Linux backend: GTK 3 windows with a WebKitGTK web view each.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/engine_settings.h"
#include "platform/gtk/backend.h"

#include "backend_gtk.h"
#include "downloads_gtk.h"
#include "policy_gtk.h"
#include "profile_gtk.h"

namespace platform::backend {

using gtk::GBytesPtr;
using gtk::GCharPtr;
using gtk::GErrorPtr;
using gtk::GObjectPtr;

namespace {

Window* window_of(WebKitWebView* web_view) {
  if (web_view == nullptr) return nullptr;
  return static_cast<Window*>(g_object_get_data(G_OBJECT(web_view), WINDOW_KEY));
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
  auto* window = static_cast<Window*>(data);
  guard_main_frame_load(*window, web_view, event);
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const gchar* uri = webkit_web_view_get_uri(web_view);
  window->page_url = uri == nullptr ? "" : uri;
  window->has_document = true;
  window->events.document_changed();
}

void on_uri_changed(WebKitWebView* web_view, GParamSpec*, gpointer data) {
  auto* window = static_cast<Window*>(data);
  const gchar* uri = webkit_web_view_get_uri(web_view);
  if (uri == nullptr || window->page_url.empty()) return;
  auto now = url::parse(uri);
  auto before = url::parse(window->page_url);
  if (now && before && origin_of(*now) == origin_of(*before)) window->page_url = uri;
}

// The sender's URL is the engine's, never the message's: only the top-level
// document runs the channel script.
void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* window = static_cast<Window*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  // Any frame can post here: a body that is too long goes before it is copied.
  if (!fits_invoke_message(value)) return;
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  gsize size = 0;
  const auto* text = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  window->events.invoke_message(std::string_view(text == nullptr ? "" : text, size),
                                window->page_url);
  g_bytes_unref(bytes);
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* window = static_cast<Window*>(data);
  window->destroyed = true;
  window->events.closed();  // may free the window: nothing touches it afterwards
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  Window* window = window_of(webkit_uri_scheme_request_get_web_view(request));
  if (window == nullptr) {
    const GErrorPtr error(
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such web view"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  AppLocalResponse answer =
      window->events.local_request(webkit_uri_scheme_request_get_uri(request));
  const gsize size = answer.body.size();
  const GBytesPtr bytes(g_bytes_new(answer.body.data(), size));
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), answer.status, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const HttpHeader& header : answer.headers) {
    if (g_ascii_strcasecmp(header.name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(response.get(), header.value.c_str());
    }
    soup_message_headers_append(headers, header.name.c_str(), header.value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

Result<void> ensure_web_context(GtkBackend& loop) {
  if (loop.web_context) return {};
  const std::filesystem::path profile =
      std::filesystem::path(g_get_user_data_dir()) / loop.context->config().app_identifier;
  if (auto made = make_private_folder(profile); !made) return made;
  const std::string cache = (profile / "cache").string();
  auto data_manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", profile.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(data_manager.get()),
      (profile / "cookies.sqlite").c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

  auto web_context = GObjectPtr<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(data_manager.get()));
  confine_web_processes(web_context.get());
  watch_downloads(web_context.get());
  const std::string scheme(LINUX_APP_LOCAL_ORIGIN.scheme);
  webkit_web_context_register_uri_scheme(web_context.get(), scheme.c_str(), on_scheme_request,
                                         nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  loop.web_context = std::move(web_context);
  return {};
}

// Every row of the shared table; no default, so that a new row does not
// build until this engine says what it does with it.
void apply_setting(WebKitSettings* settings, const EngineSettingRow& row,
                   WebKitAutoplayPolicy& autoplay) {
  const gboolean on = row.on ? TRUE : FALSE;
  switch (row.setting) {
    case EngineSetting::DevTools:
      webkit_settings_set_enable_developer_extras(settings, on);
      break;
    case EngineSetting::SwipeNavigation:
      webkit_settings_set_enable_back_forward_navigation_gestures(settings, on);
      break;
    case EngineSetting::Scripts:
      webkit_settings_set_enable_javascript(settings, on);
      break;
    case EngineSetting::AutoplayWithoutGesture:
      webkit_settings_set_media_playback_requires_user_gesture(settings, !on);
      autoplay = row.on ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_DENY;
      break;
    case EngineSetting::WebMessages:
      // A script message handler, which create_window registers.
      break;
    case EngineSetting::ExternalDrop:
      // The web view is no drop target: create_window unsets it.
      break;
    case EngineSetting::StatusBar:               // has no status bar
    case EngineSetting::ZoomControl:             // has no zoom keys or wheel zoom of its own
    case EngineSetting::PinchZoom:               // no setting: touch pinch zooms the page
    case EngineSetting::DefaultContextMenus:     // on unless a handler refuses it
    case EngineSetting::BrowserAcceleratorKeys:  // no browser keys: the page gets every key
    case EngineSetting::GeneralAutofill:         // has no autofill of its own
    case EngineSetting::NonClientRegionSupport:  // has no app-region support
      break;
  }
}

GObjectPtr<WebKitWebView> make_web_view(GtkBackend& loop, const WindowSpec& spec) {
  auto content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  for (const InitScript& script : spec.init_scripts) {
    const gtk::GlibPtr<WebKitUserScript, webkit_user_script_unref> user_script(
        webkit_user_script_new(script.source.c_str(),
                               script.frames == ScriptFrames::All
                                   ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES
                                   : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content.get(), user_script.get());
  }

  auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  if (spec.user_agent) webkit_settings_set_user_agent(settings.get(), spec.user_agent->c_str());
  WebKitAutoplayPolicy autoplay = WEBKIT_AUTOPLAY_DENY;
  for (const EngineSettingRow& row : ENGINE_SETTINGS) apply_setting(settings.get(), row, autoplay);
  if (loop.compositing == Compositing::Never) {
    webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }

  auto policies = GObjectPtr<WebKitWebsitePolicies>::adopt(
      webkit_website_policies_new_with_policies("autoplay", autoplay, nullptr));

  return GObjectPtr<WebKitWebView>::retain(WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", loop.web_context.get(), "user-content-manager",
      content.get(), "settings", settings.get(), "website-policies", policies.get(), nullptr)));
}

int to_pixels(double logical) { return static_cast<int>(std::lround(logical)); }

// Centres the window on the primary monitor's work area. The frame belongs to
// the window manager and is unknown before mapping, so the inner size is used.
void center_on_primary_monitor(GtkWindow* window, const LogicalSize& inner) {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  gtk_window_move(window, area.x + (area.width - to_pixels(inner.width)) / 2,
                  area.y + (area.height - to_pixels(inner.height)) / 2);
}

}  // namespace

GObjectPtr<GdkPixbuf> pixbuf_of(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() != std::size_t{image.width} * image.height * 4) {
    return {};
  }
  const GBytesPtr bytes(g_bytes_new(image.rgba.data(), image.rgba.size()));
  return GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
      bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
      static_cast<int>(image.height), static_cast<int>(image.width * 4)));
}

Window::~Window() {
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(web_view.get()),
                                       this);
  g_signal_handlers_disconnect_by_data(web_view.get(), this);
  g_signal_handlers_disconnect_by_data(window.get(), this);
  g_object_set_data(G_OBJECT(web_view.get()), WINDOW_KEY, nullptr);
  if (!destroyed) gtk_widget_destroy(GTK_WIDGET(window.get()));
}

Result<void> GtkBackend::start(const ShellContext& shell_context) {
  context = &shell_context;
  compositing = prepare_rendering();
  if (!gtk_init_check(nullptr, nullptr)) return fail("failed to initialize GTK: no display");
  // The engine's network side starts here, while the rest of the start-up
  // runs; a failure is reported by the first web view, which tries again.
  (void)ensure_web_context(*this);
  return {};
}

int GtkBackend::run(std::move_only_function<void()> on_ready_callback) {
  on_ready = std::move(on_ready_callback);
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<GtkBackend*>(data);
        auto ready = std::move(self->on_ready);
        ready();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  gtk_main();
  return exit_code;
}

void GtkBackend::quit(int code) {
  exit_code = code;
  gtk_main_quit();
}

Result<std::unique_ptr<BackendWindow>> GtkBackend::create_window(const WindowSpec& spec,
                                                                 std::string_view start_url,
                                                                 WebViewEvents& events) {
  GtkBackend& loop = *this;
  if (auto ready = ensure_web_context(loop); !ready) return std::unexpected(ready.error());

  auto native = std::make_unique<Window>(events);
  Window* self = native.get();
  self->web_view = make_web_view(loop, spec);
  WebKitWebView* web_view = self->web_view.get();
  g_object_set_data(G_OBJECT(web_view), WINDOW_KEY, self);
  g_signal_connect(web_view, "decide-policy", G_CALLBACK(on_decide_policy), self);
  g_signal_connect(web_view, "create", G_CALLBACK(on_create), self);
  g_signal_connect(web_view, "load-changed", G_CALLBACK(on_load_changed), self);
  g_signal_connect(web_view, "load-failed", G_CALLBACK(on_load_failed), self);
  g_signal_connect(web_view, "notify::uri", G_CALLBACK(on_uri_changed), self);
  self->recovery = std::make_unique<WebViewRecovery>(*self, start_url);
  self->hung_page = std::make_unique<HungPageDialog>(*self);
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(web_view);
  g_signal_connect(content,
                   (std::string("script-message-received::") + INVOKE_HANDLER_NAME).c_str(),
                   G_CALLBACK(on_script_message), self);
  webkit_user_content_manager_register_script_message_handler(content, INVOKE_HANDLER_NAME);
  // Files dropped from other programs neither reach the page nor navigate the view.
  gtk_drag_dest_unset(GTK_WIDGET(web_view));
  // Loading starts the web process, which then comes up while the window is built.
  webkit_web_view_load_uri(web_view, std::string(start_url).c_str());

  self->window = GObjectPtr<GtkWindow>::retain(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
  GtkWindow* window = self->window.get();
  gtk_window_set_title(window, spec.title.c_str());
  gtk_window_set_default_size(window, to_pixels(spec.inner_size.width),
                              to_pixels(spec.inner_size.height));
  gtk_window_set_resizable(window, spec.resizable);
  if (spec.min_inner_size) {
    GdkGeometry hints{};
    hints.min_width = to_pixels(spec.min_inner_size->width);
    hints.min_height = to_pixels(spec.min_inner_size->height);
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (const auto& icon = context->default_window_icon()) {
    if (auto pixbuf = pixbuf_of(*icon)) gtk_window_set_icon(window, pixbuf.get());
  }
  if (spec.center) center_on_primary_monitor(window, spec.inner_size);
  // A box, so that a menu bar can go above the web view.
  self->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(self->box), GTK_WIDGET(web_view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), self->box);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), self);

  gtk_widget_show_all(GTK_WIDGET(window));
  return native;
}

Result<void> Window::evaluate_script(std::string_view source) {
  webkit_web_view_evaluate_javascript(web_view.get(), source.data(),
                                      static_cast<gssize>(source.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
  return {};
}

std::optional<std::filesystem::path> GtkBackend::executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

Result<void> GtkBackend::set_environment_variable(std::string_view name,
                                                  const std::filesystem::path& value) {
  if (setenv(std::string(name).c_str(), value.c_str(), 1) != 0) {
    return fail(std::strerror(errno));
  }
  return {};
}

const AppLocalOrigin& GtkBackend::local_origin() const { return LINUX_APP_LOCAL_ORIGIN; }

}  // namespace platform::backend

namespace platform {

std::unique_ptr<Backend> make_gtk_backend() { return std::make_unique<backend::GtkBackend>(); }

}  // namespace platform
