// SPDX-License-Identifier: MIT
// The chooser is not modal, for the same reason as the save dialog: closing
// the window always wins.
#include "uploads_gtk.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/uploads.h"
#include "platform/words.h"

namespace platform::backend {
namespace {

using gtk::GCharPtr;
using gtk::GObjectPtr;
using Clock = std::chrono::steady_clock;

constexpr char WORLD[] = "platform-uploads";
constexpr char HANDLER[] = "platformFileInput";
// The page's world cannot reach this world's message handler, so a report
// comes from a real click on a file input (a page may still click one of
// its own inputs by script: it only changes which chooser the user sees).
constexpr char REPORTER[] = R"((() => {
  addEventListener('click', (event) => {
    const input = event.target;
    if (!(input instanceof HTMLInputElement) || input.type !== 'file') return;
    window.webkit.messageHandlers.platformFileInput.postMessage({
      folder: input.hasAttribute('webkitdirectory') || input.hasAttribute('directory'),
      multiple: input.multiple, accept: input.accept || ''});
  }, true);
})();)";
// A report counts for a chooser this soon after it; a chooser without one
// waits this long for it, since the engine may hand the chooser over first.
constexpr std::chrono::milliseconds HINT_LIFETIME{1500};
constexpr std::chrono::milliseconds HINT_WAIT{150};
constexpr std::size_t MAX_FOLDER_FILES = 10'000;

bool boolean_member(JSCValue* value, const char* name) {
  auto member = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(value, name));
  return member && jsc_value_to_boolean(member.get());
}

void on_file_input(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto& window = *static_cast<Window*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_object(value)) return;
  auto accept = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(value, "accept"));
  const GCharPtr accept_text(
      accept && jsc_value_is_string(accept.get()) ? jsc_value_to_string(accept.get()) : nullptr);
  window.upload_hint =
      Window::UploadHint{boolean_member(value, "folder"), boolean_member(value, "multiple"),
                         accept_text ? accept_text.get() : "", Clock::now()};
}

// The chooser and the request it answers; the web view is held, not the Window.
struct OpenChooser {
  GObjectPtr<WebKitFileChooserRequest> request;
  GObjectPtr<WebKitWebView> web_view;
  bool folder = false;
  bool answered = false;
};

std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* name = names; name != nullptr; name = name->next) {
    paths.emplace_back(static_cast<char*>(name->data));
    g_free(name->data);
  }
  g_slist_free(names);
  return paths;
}

// Every file under the folders, depth first, without following links to
// folders (which may lead back up); at most MAX_FOLDER_FILES.
std::vector<std::string> files_in(const std::vector<std::string>& folders) {
  std::vector<std::string> files;
  for (const std::string& folder : folders) {
    std::error_code error;
    auto entries = std::filesystem::recursive_directory_iterator(
        folder, std::filesystem::directory_options::skip_permission_denied, error);
    for (auto entry = std::filesystem::begin(entries);
         !error && entry != std::filesystem::end(entries); entry.increment(error)) {
      if (!entry->is_regular_file(error)) continue;
      files.push_back(entry->path().string());
      if (files.size() >= MAX_FOLDER_FILES) return files;
    }
  }
  std::ranges::sort(files);
  return files;
}

void say_missing(GtkWindow* chooser, const std::string& path) {
  const GCharPtr shown(g_filename_display_basename(path.c_str()));
  GtkWidget* message =
      gtk_message_dialog_new(chooser, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
                             GTK_BUTTONS_CLOSE, "%s", tr("There is no such file."));
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(message), "%s", shown.get());
  gtk_window_set_title(GTK_WINDOW(message), tr("No Such File"));
  g_signal_connect(message, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(message);
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* open = static_cast<OpenChooser*>(data);
  if (open->answered) return;
  if (response == GTK_RESPONSE_ACCEPT) {
    const auto paths = chosen_paths(GTK_FILE_CHOOSER(dialog));
    const GFileTest kind = open->folder ? G_FILE_TEST_IS_DIR : G_FILE_TEST_IS_REGULAR;
    for (const std::string& path : paths) {
      if (!g_file_test(path.c_str(), kind)) {
        // The chooser stays: the user may pick again.
        say_missing(GTK_WINDOW(dialog), path);
        return;
      }
    }
    if (paths.empty()) return;
    // The engine's web process would read a chosen folder itself, which its
    // sandbox hides: the folder's files are given instead.
    const auto given = open->folder ? files_in(paths) : paths;
    std::vector<const gchar*> files;
    for (const std::string& path : given) files.push_back(path.c_str());
    files.push_back(nullptr);
    open->answered = true;
    webkit_file_chooser_request_select_files(open->request.get(), files.data());
  } else {
    open->answered = true;
    webkit_file_chooser_request_cancel(open->request.get());
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_destroyed(GtkWidget*, gpointer data) {
  auto* open = static_cast<OpenChooser*>(data);
  if (!open->answered) webkit_file_chooser_request_cancel(open->request.get());
  delete open;
}

void add_filters(GtkFileChooser* chooser, WebKitFileChooserRequest* request,
                 const std::optional<Window::UploadHint>& hint) {
  GtkFileFilter* asked = nullptr;
  if (hint) {
    const UploadFilter filter = upload_filter(hint->accept);
    if (!filter.empty()) {
      asked = gtk_file_filter_new();
      gtk_file_filter_set_name(asked, filter.name.c_str());
      for (const std::string& pattern : filter.patterns)
        gtk_file_filter_add_pattern(asked, pattern.c_str());
      for (const std::string& type : filter.mime_types)
        gtk_file_filter_add_mime_type(asked, type.c_str());
    }
  } else if (GtkFileFilter* engine = webkit_file_chooser_request_get_mime_types_filter(request)) {
    asked = GTK_FILE_FILTER(g_object_ref(engine));
  }
  if (asked == nullptr) return;
  gtk_file_chooser_add_filter(chooser, asked);  // takes the floating reference
  GtkFileFilter* all = gtk_file_filter_new();
  gtk_file_filter_set_name(all, all_files_filter_name().c_str());
  gtk_file_filter_add_pattern(all, "*");
  gtk_file_chooser_add_filter(chooser, all);
  gtk_file_chooser_set_filter(chooser, asked);
}

void open_chooser(Window& window, WebKitFileChooserRequest* request) {
  std::optional<Window::UploadHint> hint = std::exchange(window.upload_hint, std::nullopt);
  if (hint && Clock::now() - hint->when > HINT_LIFETIME) hint.reset();
  const bool folder = hint && hint->folder;
  const bool multiple = webkit_file_chooser_request_get_select_multiple(request) != FALSE;
  const char* title = folder ? tr("Open Folder") : (multiple ? tr("Open Files") : tr("Open File"));
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title, window.window.get(),
      folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, tr("_Cancel"),
      GTK_RESPONSE_CANCEL, tr("_Open"), GTK_RESPONSE_ACCEPT, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  // Not the recent files, where no folder can be chosen.
  gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
  gtk_file_chooser_set_select_multiple(chooser, multiple && !folder);
  if (!folder) add_filters(chooser, request, hint);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  auto* open = new OpenChooser{GObjectPtr<WebKitFileChooserRequest>::retain(request),
                               GObjectPtr<WebKitWebView>::retain(window.web_view.get()), folder};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), open);
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_destroyed), open);
  gtk_widget_show(dialog);
}

gboolean on_hint_wait_over(gpointer data) {
  Window* window = window_of_view(static_cast<WebKitWebView*>(data));
  if (window == nullptr || !window->upload_waiting) return G_SOURCE_REMOVE;
  auto request = std::exchange(window->upload_waiting, {});
  if (window->destroyed) {
    webkit_file_chooser_request_cancel(request.get());
  } else {
    open_chooser(*window, request.get());
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

void watch_file_inputs(Window& window) {
  WebKitUserContentManager* content =
      webkit_web_view_get_user_content_manager(window.web_view.get());
  const gtk::GlibPtr<WebKitUserScript, webkit_user_script_unref> script(
      webkit_user_script_new_for_world(REPORTER, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, WORLD, nullptr,
                                       nullptr));
  webkit_user_content_manager_add_script(content, script.get());
  g_signal_connect(content, (std::string("script-message-received::") + HANDLER).c_str(),
                   G_CALLBACK(on_file_input), &window);
  webkit_user_content_manager_register_script_message_handler_in_world(content, HANDLER, WORLD);
}

gboolean on_run_file_chooser(WebKitWebView* web_view, WebKitFileChooserRequest* request,
                             gpointer data) {
  auto& window = *static_cast<Window*>(data);
  if (window.destroyed) {
    webkit_file_chooser_request_cancel(request);
    return TRUE;
  }
  if (window.upload_hint) {
    open_chooser(window, request);
    return TRUE;
  }
  // One chooser waits at a time; the engine asks for one per input at once.
  if (window.upload_waiting) webkit_file_chooser_request_cancel(window.upload_waiting.get());
  window.upload_waiting = GObjectPtr<WebKitFileChooserRequest>::retain(request);
  g_timeout_add_full(G_PRIORITY_LOW, static_cast<guint>(HINT_WAIT.count()), on_hint_wait_over,
                     g_object_ref(web_view), g_object_unref);
  return TRUE;
}

}  // namespace platform::backend
