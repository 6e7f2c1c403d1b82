// SPDX-License-Identifier: MIT
#include "downloads_gtk.h"

#include <cstdio>
#include <string>

#include "platform/file_name.h"
#include "platform/url/url.h"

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

std::string origin_of_url(std::string_view text) {
  auto parsed = url::parse(text);
  return parsed ? parsed->origin() : std::string("null");
}

// Whether the top document, rather than a frame of another origin, started
// the download. The engine sets Sec-Fetch-* on network requests itself; a
// blob: address carries the origin of the document that made it.
bool from_top_document(const Window& window, WebKitURIRequest* request) {
  const gchar* uri = webkit_uri_request_get_uri(request);
  if (uri == nullptr) return false;
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* destination =
      headers == nullptr ? nullptr : soup_message_headers_get_one(headers, "Sec-Fetch-Dest");
  if (destination != nullptr) {
    if (g_ascii_strcasecmp(destination, "document") == 0) return true;
    const char* site = soup_message_headers_get_one(headers, "Sec-Fetch-Site");
    return site != nullptr && g_ascii_strcasecmp(site, "same-origin") == 0;
  }
  if (g_str_has_prefix(uri, "blob:")) {
    const std::string origin = origin_of_url(uri);
    return origin != "null" && origin == origin_of_url(window.page_url);
  }
  return false;
}

Window* window_of_download(WebKitDownload* download) {
  WebKitWebView* web_view = webkit_download_get_web_view(download);
  if (web_view == nullptr) return nullptr;
  return static_cast<Window*>(g_object_get_data(G_OBJECT(web_view), WINDOW_KEY));
}

std::string default_folder() {
  const gchar* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return downloads != nullptr ? downloads : g_get_home_dir();
}

// One open save dialog and the download that waits for it.
struct SaveRequest {
  GObjectPtr<WebKitDownload> download;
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
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  auto* request = new SaveRequest{GObjectPtr<WebKitDownload>::retain(download)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_save_response), request);
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_save_dialog_destroyed), request);
  gtk_widget_show(dialog);
}

gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested, gpointer) {
  Window* window = window_of_download(download);
  WebKitURIRequest* request = webkit_download_get_request(download);
  const gchar* uri = webkit_uri_request_get_uri(request);
  const bool may_ask = window != nullptr && !window->destroyed && uri != nullptr &&
                       (remembered(*window, uri) || from_top_document(*window, request));
  if (!may_ask) {
    std::fprintf(stderr,
                 "platform: refused a download that a frame started without a user gesture\n");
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
