// SPDX-License-Identifier: MIT
// The dialogs are not modal, like the save dialog: a modal one takes GTK's
// grab, and the main window would ignore close requests meanwhile. The page
// waits for the answer all the same, since the engine answers its call only
// when the dialog is closed.
#include "script_dialogs_gtk.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/diagnostic.h"
#include "platform/invoke_gate.h"
#include "platform/invoke_key.h"
#include "platform/page_dialogs.h"
#include "platform/words.h"
#include "print_gtk.h"

namespace platform::backend {
namespace {

using gtk::GCharPtr;
using gtk::GObjectPtr;
using ScriptDialogPtr = gtk::GlibPtr<WebKitScriptDialog, webkit_script_dialog_unref>;

constexpr char HANDLER_NAME[] = "platformDialogs";
constexpr char KEY_DATA[] = "platform-dialog-key";
constexpr std::string_view PRINT_ANNOUNCEMENT = "print";

// Runs in the top frame before its scripts, so the page cannot have replaced
// what it captures, and the key stays in the closure. A script dialog's text
// is converted here as the engine would convert it and goes on with the key
// in front: the mark travels with the call itself. print() has no text and
// is announced on the handler before it is made.
std::string wrapping_script(std::string_view key) {
  return R"JS((function () {
  const handler = window.webkit.messageHandlers.)JS" +
         std::string(HANDLER_NAME) + R"JS(;
  const post = handler.postMessage.bind(handler);
  const apply = Reflect.apply;
  const key = ")JS" +
         std::string(key) + R"JS(";
  const text = (value) => `${value}`;
  const optional = (value) => (value === undefined ? "" : text(value));
  const wrap = (name, call, marked) => {
    window[name] = { [name](...args) { return apply(call, window, marked(args)); } }[name];
  };
  wrap("alert", window.alert, (args) => [key + (args.length === 0 ? "" : text(args[0]))]);
  wrap("confirm", window.confirm, (args) => [key + optional(args[0])]);
  wrap("prompt", window.prompt, (args) =>
    args.length < 2 ? [key + optional(args[0])] : [key + optional(args[0]), args[1]]);
  wrap("print", window.print, () => {
    post(key + ")JS" +
         std::string(PRINT_ANNOUNCEMENT) + R"JS(");
    return [];
  });
})();)JS";
}

const char* key_of(WebKitWebView* web_view) {
  return static_cast<const char*>(
      g_object_get_data(G_OBJECT(webkit_web_view_get_user_content_manager(web_view)), KEY_DATA));
}

// Whether `text` starts with the view's key.
bool marked(std::string_view text, const char* key) {
  return key != nullptr && text.size() >= INVOKE_KEY_LENGTH &&
         invoke_keys_equal(text.substr(0, INVOKE_KEY_LENGTH), key);
}

// The post's text when it is a string short enough to be an announcement;
// a longer one, which any frame may post here, is never copied out.
std::optional<std::string> short_post(JSCValue* value) {
  if (!jsc_value_is_string(value)) return std::nullopt;
  JSCContext* context = jsc_value_get_context(value);
  auto length_of =
      GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(context, "(s) => s.length", -1));
  if (!length_of || !jsc_value_is_function(length_of.get())) return std::nullopt;
  auto length = GObjectPtr<JSCValue>::adopt(
      jsc_value_function_call(length_of.get(), JSC_TYPE_VALUE, value, G_TYPE_NONE));
  if (!length || !jsc_value_is_number(length.get()) ||
      jsc_value_to_double(length.get()) > INVOKE_KEY_LENGTH + PRINT_ANNOUNCEMENT.size()) {
    return std::nullopt;
  }
  const GCharPtr text(jsc_value_to_string(value));
  if (!text) return std::nullopt;
  return std::string(text.get());
}

void on_announcement(WebKitUserContentManager* content, WebKitJavascriptResult* result,
                     gpointer data) {
  auto& window = *static_cast<Window*>(data);
  const auto* key = static_cast<const char*>(g_object_get_data(G_OBJECT(content), KEY_DATA));
  const auto text = short_post(webkit_javascript_result_get_js_value(result));
  if (text && marked(*text, key) &&
      std::string_view(*text).substr(INVOKE_KEY_LENGTH) == PRINT_ANNOUNCEMENT) {
    top_document_prints(window);
  }
}

// One open dialog and the page's call that waits for it. The web view is
// held, not the Window, which may go first.
struct OpenDialog {
  ScriptDialogPtr dialog;
  GObjectPtr<WebKitWebView> web_view;
  GtkWidget* entry = nullptr;  // a prompt's, owned by the dialog
  bool answered = false;
};

void on_response(GtkDialog* widget, gint response, gpointer data) {
  auto* open = static_cast<OpenDialog*>(data);
  if (open->answered) return;
  open->answered = true;
  WebKitScriptDialog* dialog = open->dialog.get();
  const bool ok = response == GTK_RESPONSE_OK;
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, ok ? TRUE : FALSE);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      // Not set: the page's prompt() gets null, as when dismissed.
      if (ok) {
        webkit_script_dialog_prompt_set_text(dialog, gtk_entry_get_text(GTK_ENTRY(open->entry)));
      }
      break;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      break;
  }
  webkit_script_dialog_close(dialog);
  gtk_widget_destroy(GTK_WIDGET(widget));
}

void on_destroyed(GtkWidget*, gpointer data) {
  auto* open = static_cast<OpenDialog*>(data);
  // Gone with its window: the page's call is answered as dismissed.
  if (!open->answered) webkit_script_dialog_close(open->dialog.get());
  if (Window* window = window_of_view(open->web_view.get())) {
    window->script_dialogs.dialog_closed(std::chrono::steady_clock::now());
  }
  delete open;
}

void show_dialog(Window& window, WebKitScriptDialog* dialog, const std::string& title,
                 std::string_view text) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  const std::string message(text);
  GtkWidget* widget = gtk_message_dialog_new(
      window.window.get(), GTK_DIALOG_DESTROY_WITH_PARENT,
      type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
      GTK_BUTTONS_NONE, "%s", message.c_str());
  auto* gtk_dialog = GTK_DIALOG(widget);
  gtk_window_set_title(GTK_WINDOW(widget), title.c_str());
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT) {
    gtk_dialog_add_button(gtk_dialog, tr("_Cancel"), GTK_RESPONSE_CANCEL);
  }
  gtk_dialog_add_button(gtk_dialog, tr("_OK"), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(gtk_dialog, GTK_RESPONSE_OK);
  auto* open = new OpenDialog{ScriptDialogPtr(webkit_script_dialog_ref(dialog)),
                              GObjectPtr<WebKitWebView>::retain(window.web_view.get())};
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    open->entry = gtk_entry_new();
    const gchar* initial = webkit_script_dialog_prompt_get_default_text(dialog);
    gtk_entry_set_text(GTK_ENTRY(open->entry), initial == nullptr ? "" : initial);
    gtk_entry_set_activates_default(GTK_ENTRY(open->entry), TRUE);
    gtk_box_pack_end(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(widget))),
                     open->entry, FALSE, FALSE, 0);
  }
  g_signal_connect(widget, "response", G_CALLBACK(on_response), open);
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroyed), open);
  gtk_widget_show_all(widget);
  if (open->entry != nullptr) gtk_widget_grab_focus(open->entry);
}

}  // namespace

void watch_top_document_calls(Window& window) {
  auto key = make_invoke_key();
  if (!key) {
    diagnostic("platform: " + key.error().description + "; every script dialog is refused");
    return;
  }
  WebKitUserContentManager* content =
      webkit_web_view_get_user_content_manager(window.web_view.get());
  g_object_set_data_full(G_OBJECT(content), KEY_DATA, g_strdup(key->c_str()), g_free);
  g_signal_connect(content, (std::string("script-message-received::") + HANDLER_NAME).c_str(),
                   G_CALLBACK(on_announcement), &window);
  webkit_user_content_manager_register_script_message_handler(content, HANDLER_NAME);
  const std::string source = wrapping_script(*key);
  const gtk::GlibPtr<WebKitUserScript, webkit_user_script_unref> script(
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content, script.get());
}

gboolean on_script_dialog(WebKitWebView* web_view, WebKitScriptDialog* dialog, gpointer data) {
  auto& window = *static_cast<Window*>(data);
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    return FALSE;
  }
  const gchar* message = webkit_script_dialog_get_message(dialog);
  const std::string_view text = message == nullptr ? "" : message;
  ScriptDialogFacts facts;
  if (marked(text, key_of(web_view))) {
    facts.asker_url = window.page_url;
    facts.asker_trusted = window.events.document_trusted(window.page_url);
  }
  // Refused, the engine answers the call as dismissed once it lets go of the dialog.
  if (window.destroyed) return TRUE;
  if (window.script_dialogs.request(facts, std::chrono::steady_clock::now()) !=
      ScriptDialogDecision::Show) {
    diagnostic_at_doublings(window.script_dialogs.refused(), "platform: refused",
                            "script dialog(s) so far: asked by a frame or a document that is not "
                            "the service, back to back, or while one was open");
    return TRUE;
  }
  // A trusted document's origin is an https one, which always has a name.
  show_dialog(window, dialog, script_dialog_title(*facts.asker_url).value_or(window.page_url),
              text.substr(INVOKE_KEY_LENGTH));
  return TRUE;
}

void script_dialogs_document_changed(Window& window) {
  window.script_dialogs.document_changed();
  window.print_announced.reset();
}

}  // namespace platform::backend
