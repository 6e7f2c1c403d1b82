// SPDX-License-Identifier: MIT
// The save dialog is not modal: a modal dialog takes GTK's grab, and while a
// grab is held GTK drops the close request (delete event) of every other
// window in the group, so a page could keep the main window from closing.
// It stays above its window instead and goes when the window goes, which
// cancels the download.
#include "downloads_gtk.h"

#include <optional>
#include <string>

#include "platform/diagnostic.h"
#include "platform/file_name.h"
#include "platform/web_policy.h"

namespace platform::backend {
namespace {

using gtk::GCharPtr;
using gtk::GObjectPtr;

constexpr std::size_t MAX_DOWNLOAD_SOURCES = 16;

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

std::string default_folder() {
  const gchar* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return downloads != nullptr ? downloads : g_get_home_dir();
}

// One open save dialog and the download that waits for it. The web view is
// held, not the Window, which may go first.
struct SaveRequest {
  GObjectPtr<WebKitDownload> download;
  GObjectPtr<WebKitWebView> web_view;
  bool answered = false;
};

void on_save_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* request = static_cast<SaveRequest*>(data);
  if (request->answered) return;
  request->answered = true;
  GCharPtr uri;
  if (response == GTK_RESPONSE_ACCEPT)
    uri.reset(gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(dialog)));
  if (uri) {
    webkit_download_set_destination(request->download.get(), uri.get());
  } else {
    webkit_download_cancel(request->download.get());
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_save_dialog_destroyed(GtkWidget*, gpointer data) {
  auto* request = static_cast<SaveRequest*>(data);
  // Closed with its window: the user chose nothing.
  if (!request->answered) webkit_download_cancel(request->download.get());
  if (Window* window = window_of_view(request->web_view.get())) window->downloads.dialog_closed();
  delete request;
}

void ask_where_to_save(Window& window, WebKitDownload* download, const gchar* suggested) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      "Save File", window.window.get(), GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
      GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_folder(chooser, default_folder().c_str());
  const std::string name = safe_file_name(suggested == nullptr ? "" : suggested);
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
  if (window->downloads.request(facts) != DownloadDecision::Ask) {
    diagnostic_at_doublings(window->downloads.refused(), "platform: refused",
                            "download(s) so far: started by a frame without a user gesture, or "
                            "while a save dialog was open");
    webkit_download_cancel(download);
    return TRUE;
  }
  // Handled later: the download waits until the destination is set or it is cancelled.
  ask_where_to_save(*window, download, suggested);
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

}  // namespace platform::backend
