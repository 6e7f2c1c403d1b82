// SPDX-License-Identifier: MIT
// A window: a GTK top-level holding the web view, below the menu bar if any,
// and what the window group reads and does to it.
#include <cmath>
#include <memory>
#include <string>

#include "backend_gtk.h"
#include "closing_gtk.h"
#include "question_gtk.h"

namespace platform::backend {

using gtk::GBytesPtr;
using gtk::GObjectPtr;

namespace {

void on_destroy(GtkWidget*, gpointer data) {
  auto* window = static_cast<Window*>(data);
  window->destroyed = true;
  window->events.closed();  // may free the window: nothing touches it afterwards
}

RunningWork work_of(const Window& window) { return {.downloads = downloads_running(window)}; }

void apply(Window& window, CloseStep step);

gboolean finish_close(gpointer data) {
  auto* window = static_cast<Window*>(data);
  window->close_source = 0;
  gtk_widget_destroy(GTK_WIDGET(window->window.get()));  // may free the window
  return G_SOURCE_REMOVE;
}

void stop_waiting_for_page(Window& window) {
  if (window.close_wait != 0) g_source_remove(window.close_wait);
  window.close_wait = 0;
}

gboolean on_page_silent(gpointer data) {
  auto* window = static_cast<Window*>(data);
  window->close_wait = 0;
  apply(*window, window->closing.page_silent(work_of(*window)));
  return G_SOURCE_REMOVE;
}

void apply(Window& window, CloseStep step) {
  switch (step) {
    case CloseStep::AskPage:
      stop_waiting_for_page(window);
      window.close_wait = g_timeout_add_seconds(
          static_cast<guint>(WindowClosing::PAGE_ANSWER_WAIT.count()), on_page_silent, &window);
      // Runs the page's beforeunload; the web view emits "close" if it lets go.
      webkit_web_view_try_close(window.web_view.get());
      return;
    case CloseStep::AskUser: {
      WebKitWebView* web_view = window.web_view.get();
      show_question(window.window.get(), quit_question(work_of(window).downloads),
                    [web_view](std::optional<Choice> choice) {
                      // The question goes with its window, unanswered.
                      if (Window* asked = window_of_view(web_view)) {
                        apply(*asked, asked->closing.answered(choice));
                      }
                    });
      return;
    }
    case CloseStep::Close:
      stop_waiting_for_page(window);
      // Not from inside the engine's or GTK's own call: the window may be freed.
      if (window.close_source == 0) window.close_source = g_idle_add(finish_close, &window);
      return;
    case CloseStep::Stay:
      return;
  }
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto& window = *static_cast<Window*>(data);
  const bool responsive =
      webkit_web_view_get_is_web_process_responsive(window.web_view.get()) != FALSE;
  apply(window, window.closing.requested(responsive, work_of(window)));
  return TRUE;  // the window goes only through finish_close
}

void on_page_let_go(WebKitWebView*, gpointer data) {
  auto& window = *static_cast<Window*>(data);
  apply(window, window.closing.page_let_go(work_of(window)));
}

// Runs after the script dialogs' own handler, which leaves this one to the engine.
gboolean on_leave_guard(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  auto& window = *static_cast<Window*>(data);
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    window.closing.page_guard_shown();
    stop_waiting_for_page(window);
  }
  return FALSE;
}

int to_pixels(double logical) { return static_cast<int>(std::lround(logical)); }

// Where a centred window's outer rectangle goes, and where it was asked to go.
struct Centring {
  GdkRectangle area{};
  int requested_x = 0;
  int requested_y = 0;
  int moves = 0;
  GdkRectangle moved_from{};  // the frame when the last move was asked for
  gint64 watch_until = 0;     // set when the window maps
};

// Window managers frame a window after it maps, some a moment later, and read
// a requested position differently (the frame's corner or the border's): the
// frame is watched for a while after mapping and a few moves settle it.
constexpr int MAX_CENTRING_MOVES = 3;
constexpr gint64 CENTRING_WATCH_US = 5 * G_USEC_PER_SEC;

// Returns whether to keep watching.
bool centre_frame(GtkWidget* widget, Centring& centring) {
  GdkWindow* native = gtk_widget_get_window(widget);
  if (native == nullptr) return false;
  const gint64 now = g_get_monotonic_time();
  if (centring.watch_until == 0) centring.watch_until = now + CENTRING_WATCH_US;
  if (now > centring.watch_until) return false;
  GdkRectangle frame;
  gdk_window_get_frame_extents(native, &frame);
  if (centring.moves > 0 && gdk_rectangle_equal(&frame, &centring.moved_from)) return true;
  const int dx = centring.area.x + (centring.area.width - frame.width) / 2 - frame.x;
  const int dy = centring.area.y + (centring.area.height - frame.height) / 2 - frame.y;
  if (dx == 0 && dy == 0) return centring.moves == 0;  // no frame yet, or settled
  if (centring.moves == MAX_CENTRING_MOVES) return false;
  centring.requested_x += dx;
  centring.requested_y += dy;
  centring.moves += 1;
  centring.moved_from = frame;
  gtk_window_move(GTK_WINDOW(widget), centring.requested_x, centring.requested_y);
  return true;
}

gboolean on_frame_changed(GtkWidget* widget, GdkEvent*, gpointer data) {
  if (gtk_widget_get_mapped(widget) && !centre_frame(widget, *static_cast<Centring*>(data))) {
    g_signal_handlers_disconnect_by_data(widget, data);  // frees the data
  }
  return FALSE;
}

// Centres the window's outer rectangle on the primary monitor's work area, as
// on Windows. The frame belongs to the window manager and is known only once
// the window is mapped: the window is placed by its inner size first and
// moved by the frame's extent once it shows.
void center_on_primary_monitor(GtkWindow* window, const LogicalSize& inner) {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return;
  auto* centring = new Centring;
  gdk_monitor_get_workarea(monitor, &centring->area);
  centring->requested_x = centring->area.x + (centring->area.width - to_pixels(inner.width)) / 2;
  centring->requested_y = centring->area.y + (centring->area.height - to_pixels(inner.height)) / 2;
  gtk_window_move(window, centring->requested_x, centring->requested_y);
  g_signal_connect_data(
      window, "map-event", G_CALLBACK(on_frame_changed), centring,
      [](gpointer data, GClosure*) { delete static_cast<Centring*>(data); }, GConnectFlags{});
  g_signal_connect(window, "configure-event", G_CALLBACK(on_frame_changed), centring);
}

bool prefers_dark(GtkWidget* widget) {
  gboolean dark = FALSE;
  gchar* theme_name = nullptr;
  g_object_get(gtk_widget_get_settings(widget), "gtk-application-prefer-dark-theme", &dark,
               "gtk-theme-name", &theme_name, nullptr);
  if (theme_name != nullptr) {
    gchar* lower = g_ascii_strdown(theme_name, -1);
    dark = dark || g_str_has_suffix(lower, "-dark") || g_str_has_suffix(lower, ":dark");
    g_free(lower);
    g_free(theme_name);
  }
  return dark != FALSE;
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
  if (filter_compilation) g_cancellable_cancel(filter_compilation.get());
  if (close_source != 0) g_source_remove(close_source);
  if (close_wait != 0) g_source_remove(close_wait);
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(web_view.get()),
                                       this);
  g_signal_handlers_disconnect_by_data(web_view.get(), this);
  g_signal_handlers_disconnect_by_data(window.get(), this);
  g_object_set_data(G_OBJECT(web_view.get()), WINDOW_KEY, nullptr);
  if (!destroyed) gtk_widget_destroy(GTK_WIDGET(window.get()));
}

Result<std::unique_ptr<BackendWindow>> GtkBackend::create_window(const WindowSpec& spec,
                                                                 std::string_view start_url,
                                                                 WebViewEvents& events) {
  if (auto ready = ensure_web_context(*this); !ready) return std::unexpected(ready.error());

  auto native = std::make_unique<Window>(events);
  Window* self = native.get();
  attach_web_view(*this, *self, spec, start_url);
  WebKitWebView* web_view = self->web_view.get();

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
  watch_close_requests(*self);

  gtk_widget_show_all(GTK_WIDGET(window));
  return native;
}

WindowState Window::state() {
  GtkWindow* gtk_window = this->window.get();
  GtkWidget* widget = GTK_WIDGET(gtk_window);
  const int scale = gtk_widget_get_scale_factor(widget);
  WindowState state;
  const gchar* title = gtk_window_get_title(gtk_window);
  state.title = title == nullptr ? "" : title;
  if (GdkWindow* native = gtk_widget_get_window(widget)) {
    int x = 0;
    int y = 0;
    gdk_window_get_origin(native, &x, &y);
    state.inner_position = {physical(x, scale), physical(y, scale)};
    state.inner_size = {physical_extent(gdk_window_get_width(native), scale),
                        physical_extent(gdk_window_get_height(native), scale)};
    GdkRectangle frame;
    gdk_window_get_frame_extents(native, &frame);
    state.outer_position = {physical(frame.x, scale), physical(frame.y, scale)};
    state.outer_size = {physical_extent(frame.width, scale), physical_extent(frame.height, scale)};
    const GdkWindowState flags = gdk_window_get_state(native);
    state.minimized = (flags & GDK_WINDOW_STATE_ICONIFIED) != 0;
    state.fullscreen = (flags & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    state.always_on_top = (flags & GDK_WINDOW_STATE_ABOVE) != 0;
  }
  state.scale_factor = scale;
  state.theme = prefers_dark(widget) ? Theme::Dark : Theme::Light;
  state.focused = gtk_window_is_active(gtk_window) != FALSE;
  state.maximized = gtk_window_is_maximized(gtk_window) != FALSE;
  state.visible = gtk_widget_get_visible(widget) != FALSE;
  state.resizable = gtk_window_get_resizable(gtk_window) != FALSE;
  // GTK 3 cannot take maximizing or minimizing away from a resizable,
  // ordinary top-level window.
  state.maximizable = state.resizable;
  state.minimizable = gtk_window_get_type_hint(gtk_window) == GDK_WINDOW_TYPE_HINT_NORMAL;
  state.decorated = gtk_window_get_decorated(gtk_window) != FALSE;
  state.closable = gtk_window_get_deletable(gtk_window) != FALSE;
  state.enabled = gtk_widget_get_sensitive(widget) != FALSE;

  GtkAllocation area;
  gtk_widget_get_allocation(GTK_WIDGET(web_view.get()), &area);
  state.webview_position = {physical(area.x, scale), physical(area.y, scale)};
  state.webview_size = {physical_extent(area.width, scale), physical_extent(area.height, scale)};
  return state;
}

void Window::toggle_maximize() {
  GtkWindow* gtk_window = this->window.get();
  if (gtk_window_is_maximized(gtk_window)) {
    gtk_window_unmaximize(gtk_window);
  } else {
    gtk_window_maximize(gtk_window);
  }
}

// GTK delivers the close request from an idle callback, as the contract asks,
// and it goes through the closing rules like the window manager's.
void Window::close() { gtk_window_close(this->window.get()); }

void watch_close_requests(Window& window) {
  g_signal_connect(window.window.get(), "delete-event", G_CALLBACK(on_delete), &window);
  g_signal_connect(window.web_view.get(), "close", G_CALLBACK(on_page_let_go), &window);
  g_signal_connect(window.web_view.get(), "script-dialog", G_CALLBACK(on_leave_guard), &window);
}

void Window::set_title(std::string_view title) {
  gtk_window_set_title(this->window.get(), std::string(title).c_str());
}

}  // namespace platform::backend
