// SPDX-License-Identifier: MIT
// The save dialog is not modal: a modal dialog takes GTK's grab, and while a
// grab is held GTK drops the close request (delete event) of every other
// window in the group, so a page could keep the main window from closing.
// It stays above its window instead and goes when the window goes, which
// cancels the download and those waiting for their turn.
#include "downloads_gtk.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>

#include "closing_gtk.h"
#include "platform/diagnostic.h"
#include "platform/downloads.h"
#include "platform/file_name.h"
#include "platform/web_policy.h"
#include "platform/words.h"

namespace platform::backend {
namespace {

using gtk::GCharPtr;
using gtk::GErrorPtr;
using gtk::GObjectPtr;

constexpr std::size_t MAX_DOWNLOAD_SOURCES = 16;
// A disk with less room than this after a write failed counts as full.
constexpr std::uint64_t FULL_DISK_ROOM = 1 << 20;
// The progress line is redrawn at most this often.
constexpr gint64 PROGRESS_INTERVAL_US = 200'000;
// Rows the strip shows at most, running downloads aside.
constexpr std::size_t MAX_ROWS = 4;
constexpr char ROW_KEY[] = "platform-download-row";

void remember(Window& window, std::string_view uri) {
  auto& sources = window.download_sources;
  sources.emplace_back(uri);
  if (sources.size() > MAX_DOWNLOAD_SOURCES) sources.pop_front();
}

bool remembered(const Window& window, std::string_view uri) {
  for (const std::string& source : window.download_sources) {
    if (source == uri) return true;
  }
  return false;
}

}  // namespace

std::string download_folder_path() {
  const gchar* named = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  const std::filesystem::path home = g_get_home_dir();
  std::optional<std::filesystem::path> desktop_named;
  // Without user-dirs.dirs GLib names the home folder itself.
  if (named != nullptr && home != named) desktop_named = named;
  std::error_code error;
  const bool exists = std::filesystem::is_directory(home / "Downloads", error);
  return download_folder(desktop_named, home, exists).string();
}

namespace {

// One row of the strip: a download while it runs, then its notice.
struct Row {
  GObjectPtr<WebKitDownload> download;
  GObjectPtr<WebKitWebView> web_view;
  GtkWidget* box = nullptr;
  GtkWidget* label = nullptr;
  GtkWidget* bar = nullptr;
  GtkWidget* buttons = nullptr;
  std::string name;
  bool running = true;
  bool failed = false;
  gint64 drawn_at = 0;
};

Window* window_of_row(const Row& row) { return window_of_view(row.web_view.get()); }

void ran_out(Row& row) {
  if (!row.running) return;
  row.running = false;
  if (Window* window = window_of_row(row); window != nullptr && window->downloads_in_progress > 0)
    --window->downloads_in_progress;
}

GtkWidget* strip_of(Window& window) {
  if (window.download_strip != nullptr) return window.download_strip;
  window.download_strip = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_name(window.download_strip, "downloads");
  gtk_box_pack_end(GTK_BOX(window.box), window.download_strip, FALSE, FALSE, 0);
  // First of the end-packed children: below the web view.
  gtk_box_reorder_child(GTK_BOX(window.box), window.download_strip, 0);
  g_signal_connect(window.download_strip, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<Window*>(data)->download_strip = nullptr;
                   }),
                   &window);
  gtk_widget_show(window.download_strip);
  return window.download_strip;
}

void launch(const std::string& uri, GtkWidget* near) {
  GErrorPtr error;
  GError* raw = nullptr;
  GdkAppLaunchContext* context = gdk_display_get_app_launch_context(gtk_widget_get_display(near));
  if (!g_app_info_launch_default_for_uri(uri.c_str(), G_APP_LAUNCH_CONTEXT(context), &raw)) {
    error.reset(raw);
    diagnostic(std::string("platform: could not open a download: ") + error->message);
  }
  g_object_unref(context);
}

// The file manager's own interface selects the file; without one, the folder opens.
void show_in_folder(const std::string& file_uri, GtkWidget* near) {
  GError* raw = nullptr;
  auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  const GErrorPtr bus_error(raw);
  if (bus) {
    const gchar* items[] = {file_uri.c_str(), nullptr};
    raw = nullptr;
    GVariant* answer = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", items, ""), nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, &raw);
    const GErrorPtr call_error(raw);
    if (answer != nullptr) {
      g_variant_unref(answer);
      return;
    }
  }
  auto file = GObjectPtr<GFile>::adopt(g_file_new_for_uri(file_uri.c_str()));
  auto parent = GObjectPtr<GFile>::adopt(g_file_get_parent(file.get()));
  if (!parent) return;
  const GCharPtr folder(g_file_get_uri(parent.get()));
  launch(folder.get(), near);
}

void clear_buttons(Row& row) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(row.buttons));
  for (GList* child = children; child != nullptr; child = child->next)
    gtk_widget_destroy(GTK_WIDGET(child->data));
  g_list_free(children);
}

struct Press {
  Row* row;
  NoticeAction action;
};

void on_notice_button(GtkButton*, gpointer data) {
  const auto press = *static_cast<Press*>(data);
  Row& row = *press.row;
  const gchar* destination = webkit_download_get_destination(row.download.get());
  switch (press.action) {
    case NoticeAction::OpenFile:
      if (destination != nullptr) launch(destination, row.box);
      break;
    case NoticeAction::ShowInFolder:
      if (destination != nullptr) show_in_folder(destination, row.box);
      break;
    case NoticeAction::Dismiss:
      if (row.running) webkit_download_cancel(row.download.get());
      gtk_widget_destroy(row.box);  // deletes the row
      break;
  }
}

void add_button(Row& row, const std::string& label, NoticeAction action) {
  GtkWidget* button = gtk_button_new_with_mnemonic(label.c_str());
  gtk_widget_set_focus_on_click(button, FALSE);
  g_signal_connect_data(
      button, "clicked", G_CALLBACK(on_notice_button), new Press{&row, action},
      +[](gpointer data, GClosure*) { delete static_cast<Press*>(data); }, GConnectFlags{});
  gtk_box_pack_start(GTK_BOX(row.buttons), button, FALSE, FALSE, 0);
  gtk_widget_show(button);
}

void show_notice(Row& row, const DownloadNotice& notice) {
  gtk_label_set_text(GTK_LABEL(row.label), notice.text.c_str());
  gtk_widget_hide(row.bar);
  clear_buttons(row);
  for (const NoticeButton& button : notice.buttons) add_button(row, button.label, button.action);
  GtkStyleContext* style = gtk_widget_get_style_context(row.box);
  gtk_style_context_add_class(style, notice.failed ? "error" : "info");
}

// The length the server announced, where it counts the bytes written: not
// for an encoded (compressed) body, which is written decoded.
std::optional<std::uint64_t> announced_length(WebKitDownload* download) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  if (response == nullptr) return std::nullopt;
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* encoding =
      headers == nullptr ? nullptr : soup_message_headers_get_one(headers, "Content-Encoding");
  if (encoding != nullptr && g_ascii_strcasecmp(encoding, "identity") != 0) return std::nullopt;
  const guint64 length = webkit_uri_response_get_content_length(response);
  if (length == 0) return std::nullopt;
  return length;
}

void draw_progress(Row& row, bool now) {
  const gint64 time = g_get_monotonic_time();
  if (!now && time - row.drawn_at < PROGRESS_INTERVAL_US) return;
  row.drawn_at = time;
  const auto received = webkit_download_get_received_data_length(row.download.get());
  const std::optional<std::uint64_t> total = announced_length(row.download.get());
  const std::string text = download_progress_text(row.name, received, total);
  gtk_label_set_text(GTK_LABEL(row.label), text.c_str());
  if (const auto fraction = download_fraction(received, total)) {
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(row.bar), *fraction);
  } else {
    gtk_progress_bar_pulse(GTK_PROGRESS_BAR(row.bar));
  }
}

void on_received(WebKitDownload*, guint64, gpointer data) {
  draw_progress(*static_cast<Row*>(data), false);
}

std::optional<std::string> folder_path_of(const Row& row) {
  const gchar* destination = webkit_download_get_destination(row.download.get());
  if (destination == nullptr) return std::nullopt;
  const GCharPtr path(g_filename_from_uri(destination, nullptr, nullptr));
  if (!path) return std::nullopt;
  const GCharPtr folder(g_path_get_dirname(path.get()));
  return std::string(folder.get());
}

DownloadFailure failure_of(const Row& row, const GError* error) {
  if (error->domain == WEBKIT_DOWNLOAD_ERROR && error->code == WEBKIT_DOWNLOAD_ERROR_NETWORK)
    return DownloadFailure::Network;
  const auto folder = folder_path_of(row);
  if (!folder) return DownloadFailure::Other;
  if (access(folder->c_str(), W_OK) != 0) return DownloadFailure::FolderNotWritable;
  struct statvfs room {};
  if (statvfs(folder->c_str(), &room) == 0 &&
      std::uint64_t{room.f_bavail} * room.f_frsize < FULL_DISK_ROOM) {
    return DownloadFailure::DiskFull;
  }
  return DownloadFailure::Other;
}

const char* failure_name(DownloadFailure why) {
  switch (why) {
    case DownloadFailure::FolderNotWritable:
      return "folder not writable";
    case DownloadFailure::DiskFull:
      return "disk full";
    case DownloadFailure::Network:
      return "connection lost";
    case DownloadFailure::Other:
      break;
  }
  return "other";
}

void on_failed(WebKitDownload*, GError* error, gpointer data) {
  auto& row = *static_cast<Row*>(data);
  row.failed = true;
  ran_out(row);
  if (error->domain == WEBKIT_DOWNLOAD_ERROR &&
      error->code == WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER) {
    gtk_widget_destroy(row.box);
    return;
  }
  const DownloadFailure why = failure_of(row, error);
  diagnostic(std::string("platform: a download failed (") + failure_name(why) +
             "): " + error->message);
  show_notice(row, download_failed_notice(row.name, why));
}

void on_finished(WebKitDownload* download, gpointer data) {
  auto& row = *static_cast<Row*>(data);
  if (row.failed) return;
  ran_out(row);
  const auto received = webkit_download_get_received_data_length(download);
  if (download_cut_short(received, announced_length(download))) {
    // The engine reports a body that ended early as done; the part is no file.
    diagnostic("platform: a download failed (" +
               std::string(failure_name(DownloadFailure::Network)) +
               "): " + std::to_string(received) + " bytes of " +
               std::to_string(*announced_length(download)));
    if (const gchar* destination = webkit_download_get_destination(download)) {
      auto file = GObjectPtr<GFile>::adopt(g_file_new_for_uri(destination));
      g_file_delete(file.get(), nullptr, nullptr);
    }
    show_notice(row, download_failed_notice(row.name, DownloadFailure::Network));
    return;
  }
  show_notice(row, download_done_notice(row.name));
}

void on_row_destroyed(GtkWidget*, gpointer data) {
  auto* row = static_cast<Row*>(data);
  g_signal_handlers_disconnect_by_data(row->download.get(), row);
  ran_out(*row);
  delete row;
}

// The oldest notices go once the strip holds MAX_ROWS; running downloads stay.
void forget_old_notices(GtkWidget* strip) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(strip));
  std::size_t rows = g_list_length(children);
  for (GList* child = children; child != nullptr && rows >= MAX_ROWS; child = child->next) {
    auto* row = static_cast<Row*>(g_object_get_data(G_OBJECT(child->data), ROW_KEY));
    if (row == nullptr || row->running) continue;
    gtk_widget_destroy(GTK_WIDGET(child->data));
    --rows;
  }
  g_list_free(children);
}

void show_running(Window& window, WebKitDownload* download, const std::string& destination_uri) {
  auto* row = new Row;
  row->download = GObjectPtr<WebKitDownload>::retain(download);
  row->web_view = GObjectPtr<WebKitWebView>::retain(window.web_view.get());
  const GCharPtr path(g_filename_from_uri(destination_uri.c_str(), nullptr, nullptr));
  const GCharPtr base(g_path_get_basename(path ? path.get() : destination_uri.c_str()));
  const GCharPtr shown(g_filename_display_name(base.get()));
  row->name = shown.get();
  row->box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(row->box), 4);
  row->label = gtk_label_new(nullptr);
  gtk_label_set_ellipsize(GTK_LABEL(row->label), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_xalign(GTK_LABEL(row->label), 0);
  row->bar = gtk_progress_bar_new();
  gtk_widget_set_valign(row->bar, GTK_ALIGN_CENTER);
  gtk_widget_set_size_request(row->bar, 160, -1);
  row->buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  // Buttons first, so that they keep their place whatever the words' length.
  gtk_box_pack_start(GTK_BOX(row->box), row->buttons, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row->box), row->label, TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(row->box), row->bar, FALSE, FALSE, 0);
  add_button(*row, tr("_Cancel"), NoticeAction::Dismiss);
  GtkWidget* strip = strip_of(window);
  forget_old_notices(strip);
  gtk_box_pack_start(GTK_BOX(strip), row->box, FALSE, FALSE, 0);
  g_object_set_data(G_OBJECT(row->box), ROW_KEY, row);
  g_signal_connect(row->box, "destroy", G_CALLBACK(on_row_destroyed), row);
  g_signal_connect(download, "received-data", G_CALLBACK(on_received), row);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), row);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), row);
  ++window.downloads_in_progress;
  gtk_widget_show_all(row->box);
  draw_progress(*row, true);
}

// One open save dialog and the download that waits for it. The web view is
// held, not the Window, which may go first.
struct SaveRequest {
  GObjectPtr<WebKitDownload> download;
  GObjectPtr<WebKitWebView> web_view;
  bool answered = false;
};

void ask_where_to_save(Window& window, WebKitDownload* download, const std::string& suggested);

void on_save_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* request = static_cast<SaveRequest*>(data);
  if (request->answered) return;
  request->answered = true;
  GCharPtr uri;
  if (response == GTK_RESPONSE_ACCEPT)
    uri.reset(gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(dialog)));
  Window* window = window_of_view(request->web_view.get());
  if (uri && window != nullptr && !window->destroyed) {
    // The chooser asked before an existing file was chosen. Without this the
    // engine fails the download and removes the file the user kept.
    webkit_download_set_allow_overwrite(request->download.get(), TRUE);
    webkit_download_set_destination(request->download.get(), uri.get());
    show_running(*window, request->download.get(), uri.get());
  } else {
    webkit_download_cancel(request->download.get());
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void cancel_queued(Window& window) {
  for (auto& queued : window.queued_downloads) {
    window.downloads.forget(queued.id);
    webkit_download_cancel(queued.download.get());
  }
  window.queued_downloads.clear();
}

// The dialog is gone: the next download in turn is asked, unless the window goes too.
void ask_next(Window& window) {
  const bool closing = window.destroyed || !window.window ||
                       gtk_widget_in_destruction(GTK_WIDGET(window.window.get()));
  if (closing) cancel_queued(window);
  while (const auto next = window.downloads.dialog_closed()) {
    auto& queue = window.queued_downloads;
    const auto found = std::ranges::find(queue, *next, &Window::QueuedDownload::id);
    if (found == queue.end()) continue;
    Window::QueuedDownload queued = std::move(*found);
    queue.erase(found);
    ask_where_to_save(window, queued.download.get(), queued.suggested);
    return;
  }
}

void on_save_dialog_destroyed(GtkWidget*, gpointer data) {
  auto* request = static_cast<SaveRequest*>(data);
  // Closed with its window: the user chose nothing.
  if (!request->answered) webkit_download_cancel(request->download.get());
  if (Window* window = window_of_view(request->web_view.get())) ask_next(*window);
  delete request;
}

void ask_where_to_save(Window& window, WebKitDownload* download, const std::string& suggested) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      tr("Save File"), window.window.get(), GTK_FILE_CHOOSER_ACTION_SAVE, tr("_Cancel"),
      GTK_RESPONSE_CANCEL, tr("_Save"), GTK_RESPONSE_ACCEPT, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_folder(chooser, download_folder_path().c_str());
  const std::string name = safe_file_name(suggested);
  gtk_file_chooser_set_current_name(chooser, name.c_str());
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  auto* request = new SaveRequest{GObjectPtr<WebKitDownload>::retain(download),
                                  GObjectPtr<WebKitWebView>::retain(window.web_view.get())};
  g_signal_connect(dialog, "response", G_CALLBACK(on_save_response), request);
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_save_dialog_destroyed), request);
  gtk_widget_show(dialog);
}

std::optional<std::string_view> fetch_dest_of(WebKitURIRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* dest =
      headers == nullptr ? nullptr : soup_message_headers_get_one(headers, "Sec-Fetch-Dest");
  if (dest == nullptr) return std::nullopt;
  return std::string_view(dest);
}

// A download that waits for its turn and ends first (the server went away).
void on_queued_failed(WebKitDownload* download, GError*, gpointer) {
  Window* window = window_of_view(webkit_download_get_web_view(download));
  if (window == nullptr) return;
  auto& queue = window->queued_downloads;
  const auto found = std::ranges::find_if(
      queue, [download](const auto& queued) { return queued.download.get() == download; });
  if (found == queue.end()) return;
  window->downloads.forget(found->id);
  queue.erase(found);
}

gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested, gpointer) {
  Window* window = window_of_view(webkit_download_get_web_view(download));
  WebKitURIRequest* request = webkit_download_get_request(download);
  const gchar* uri = webkit_uri_request_get_uri(request);
  if (window == nullptr || window->destroyed || uri == nullptr) {
    webkit_download_cancel(download);
    return TRUE;
  }
  const DownloadFacts facts{
      .url = uri,
      .top_document_url = window->page_url,
      .user_gesture = remembered(*window, uri),
      .fetch_dest = fetch_dest_of(request),
      .top_document_trusted = window->events.document_trusted(window->page_url)};
  const DownloadId id = ++window->last_download_id;
  const std::string name = suggested == nullptr ? "" : suggested;
  switch (window->downloads.request(facts, id)) {
    case DownloadDecision::Ask:
      // Handled later: the download waits until the destination is set or it is cancelled.
      ask_where_to_save(*window, download, name);
      break;
    case DownloadDecision::Queue:
      window->queued_downloads.push_back({id, GObjectPtr<WebKitDownload>::retain(download), name});
      g_signal_connect(download, "failed", G_CALLBACK(on_queued_failed), nullptr);
      break;
    case DownloadDecision::RefuseNoGesture:
    case DownloadDecision::RefuseDialogOpen:
      diagnostic_at_doublings(window->downloads.refused(), "platform: refused",
                              "download(s) so far: started by a frame without a user gesture, or "
                              "too many waiting for a save dialog");
      webkit_download_cancel(download);
      break;
  }
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

}  // namespace

void watch_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

void note_user_gesture(Window& window, std::string_view uri) { remember(window, uri); }

// For the question before closing (closing_gtk.h).
unsigned downloads_running(const Window& window) {
  return static_cast<unsigned>(window.downloads_in_progress);
}

}  // namespace platform::backend
