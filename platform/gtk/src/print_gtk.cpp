// SPDX-License-Identifier: MIT
// The print dialog is not modal, like the save dialog: a modal one takes
// GTK's grab, and the main window would ignore close requests meanwhile. It
// stays above its window instead and goes when the window goes. Printing
// starts only once the user confirms, from an operation of its own: the
// page's print() has long returned by then. (Waiting in the handler would
// hold the page's process for as long as the dialog is open, its leave
// guard and the engine's check that it still answers included.)
#include "print_gtk.h"

#include <gtk/gtkunixprint.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>

#include "downloads_gtk.h"
#include "platform/diagnostic.h"
#include "platform/downloads.h"
#include "platform/page_dialogs.h"

namespace platform::backend {
namespace {

using gtk::GCharPtr;
using gtk::GObjectPtr;
using Clock = std::chrono::steady_clock;

// The engine may hand over a print() before a message the page posted ahead
// of it (tried: under load it does), so a request without an announcement
// waits this long for one, and an announcement counts for a request this
// close to it. The wait runs at low priority: whatever the engine has
// queued is handled before it ends.
constexpr std::chrono::milliseconds ANNOUNCEMENT_WAIT{100};

// The web view is held, not the Window, which may go first.
struct OpenDialog {
  GObjectPtr<WebKitWebView> web_view;
};

// Printing to a file goes to the documents folder, named after the page,
// unless the user picks another place in the dialog.
std::string print_file_uri(WebKitWebView* web_view) {
  const gchar* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  const std::filesystem::path folder =
      documents != nullptr && documents != std::string_view(g_get_home_dir())
          ? std::filesystem::path(documents)
          : std::filesystem::path(download_folder_path());
  const gchar* title = webkit_web_view_get_title(web_view);
  const auto file = folder / print_file_name(title == nullptr ? "" : title);
  const GCharPtr uri(g_filename_to_uri(file.c_str(), nullptr, nullptr));
  return uri ? uri.get() : "";
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* open = static_cast<OpenDialog*>(data);
  if (response == GTK_RESPONSE_OK) {
    auto* chooser = GTK_PRINT_UNIX_DIALOG(dialog);
    auto settings =
        GObjectPtr<GtkPrintSettings>::adopt(gtk_print_unix_dialog_get_settings(chooser));
    auto operation =
        GObjectPtr<WebKitPrintOperation>::adopt(webkit_print_operation_new(open->web_view.get()));
    webkit_print_operation_set_print_settings(operation.get(), settings.get());
    webkit_print_operation_set_page_setup(operation.get(),
                                          gtk_print_unix_dialog_get_page_setup(chooser));
    // The engine keeps the operation until the job is sent.
    webkit_print_operation_print(operation.get());
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_destroyed(GtkWidget*, gpointer data) {
  auto* open = static_cast<OpenDialog*>(data);
  if (Window* window = window_of_view(open->web_view.get())) window->print.dialog_closed();
  delete open;
}

void open_print_dialog(Window& window, PrintAsker asker, Clock::time_point asked) {
  if (window.destroyed) return;
  const PrintFacts facts{asker, window.events.document_trusted(window.page_url)};
  if (window.print.request(facts, asked) != PrintDecision::Show) {
    diagnostic_at_doublings(
        window.print.refused(), "platform: refused",
        "print dialog(s) so far: asked by a page without a user gesture, or while one was open");
    return;
  }
  GtkWidget* widget = gtk_print_unix_dialog_new(nullptr, window.window.get());
  auto* chooser = GTK_PRINT_UNIX_DIALOG(widget);
  // What the engine's own dialog offers.
  gtk_print_unix_dialog_set_manual_capabilities(
      chooser,
      static_cast<GtkPrintCapabilities>(
          GTK_PRINT_CAPABILITY_NUMBER_UP | GTK_PRINT_CAPABILITY_NUMBER_UP_LAYOUT |
          GTK_PRINT_CAPABILITY_PAGE_SET | GTK_PRINT_CAPABILITY_REVERSE |
          GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_COLLATE | GTK_PRINT_CAPABILITY_SCALE));
  gtk_print_unix_dialog_set_embed_page_setup(chooser, TRUE);
  // Otherwise printing to a file writes output.pdf into the working folder.
  auto settings = GObjectPtr<GtkPrintSettings>::adopt(gtk_print_settings_new());
  const std::string output = print_file_uri(window.web_view.get());
  if (!output.empty()) {
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, output.c_str());
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  }
  gtk_print_unix_dialog_set_settings(chooser, settings.get());
  gtk_window_set_destroy_with_parent(GTK_WINDOW(widget), TRUE);
  auto* open = new OpenDialog{GObjectPtr<WebKitWebView>::retain(window.web_view.get())};
  g_signal_connect(widget, "response", G_CALLBACK(on_response), open);
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroyed), open);
  gtk_widget_show(widget);
}

void wait_for_announcement(WebKitWebView* web_view, Clock::duration left);

gboolean on_wait_over(gpointer data) {
  Window* window = window_of_view(static_cast<WebKitWebView*>(data));
  if (window == nullptr || !window->print_waiting) return G_SOURCE_REMOVE;
  // A later request may be waiting by now, which an earlier timer does not end.
  const auto waited = Clock::now() - *window->print_waiting;
  if (waited < ANNOUNCEMENT_WAIT) {
    wait_for_announcement(window->web_view.get(), ANNOUNCEMENT_WAIT - waited);
  } else {
    open_print_dialog(*window, PrintAsker::Page, *std::exchange(window->print_waiting, {}));
  }
  return G_SOURCE_REMOVE;
}

void wait_for_announcement(WebKitWebView* web_view, Clock::duration left) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  g_timeout_add_full(G_PRIORITY_LOW, static_cast<guint>(ms), on_wait_over, g_object_ref(web_view),
                     g_object_unref);
}

}  // namespace

gboolean on_print_request(WebKitWebView* web_view, WebKitPrintOperation*, gpointer data) {
  auto& window = *static_cast<Window*>(data);
  const auto now = Clock::now();
  if (const auto announced = std::exchange(window.print_announced, std::nullopt);
      announced && now - *announced <= ANNOUNCEMENT_WAIT) {
    open_print_dialog(window, PrintAsker::TopDocument, now);
  } else if (window.print.dialog_open() || window.print_waiting) {
    // Who asks changes nothing while a dialog is open; and the top document
    // announces one print() at a time.
    open_print_dialog(window, PrintAsker::Page, now);
  } else {
    window.print_waiting = now;
    wait_for_announcement(web_view, ANNOUNCEMENT_WAIT);
  }
  return TRUE;
}

void top_document_prints(Window& window) {
  if (window.print_waiting) {
    open_print_dialog(window, PrintAsker::TopDocument, *std::exchange(window.print_waiting, {}));
  } else {
    window.print_announced = Clock::now();
  }
}

void print_page(Window& window) { open_print_dialog(window, PrintAsker::User, Clock::now()); }

gboolean note_print_gesture(GtkWidget*, GdkEvent* event, gpointer data) {
  auto& window = *static_cast<Window*>(data);
  // As for a page's user activation: Escape and a modifier alone are no gesture.
  const bool gesture = event->type == GDK_BUTTON_PRESS ||
                       (event->type == GDK_KEY_PRESS && event->key.keyval != GDK_KEY_Escape &&
                        event->key.is_modifier == 0);
  if (gesture) window.print.user_gesture(Clock::now());
  return FALSE;
}

}  // namespace platform::backend
