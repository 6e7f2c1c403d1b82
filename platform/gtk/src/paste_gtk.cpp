// SPDX-License-Identifier: MIT
#include "paste_gtk.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paste.h"

namespace platform::backend {
namespace {

using gtk::GCharPtr;
using gtk::GObjectPtr;
using ReplyPtr = gtk::GlibPtr<WebKitScriptMessageReply, webkit_script_message_reply_unref>;

constexpr char WORLD[] = "platform-paste";
constexpr char HANDLER[] = "platformPaste";
// Only a paste the engine left empty is held back, so text, markup and the
// engine's own editing of them stay exactly as they were. The page then gets
// the paste again (a script's event now, isTrusted false), and where it leaves
// it alone the image goes into an editable element as the engine would put it.
constexpr char PASTER[] = R"((() => {
  const shell = window.webkit.messageHandlers.platformPaste;
  addEventListener('paste', (event) => {
    const given = event.clipboardData;
    if (!event.isTrusted || given === null || given.types.length !== 0 ||
        given.files.length !== 0 || given.getData('text/plain') !== '')
      return;
    event.stopImmediatePropagation();
    event.preventDefault();
    const target = event.target;
    shell.postMessage({document: document.URL, user: event.isTrusted})
        .then((image) => image, () => null)
        .then((image) => {
          const carried = new DataTransfer();
          if (image) {
            const text = atob(image.data);
            const bytes = new Uint8Array(text.length);
            for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
            carried.items.add(new File([bytes], image.name, {type: image.type}));
          }
          const again = new ClipboardEvent('paste', {bubbles: true, cancelable: true,
                                                     composed: true, clipboardData: carried});
          if (target.dispatchEvent(again) && image && target.isContentEditable)
            document.execCommand('insertImage', false, URL.createObjectURL(carried.files[0]));
        });
  }, true);
})();)";

// A paste the shell answers once the clipboard has answered.
struct Paste {
  ReplyPtr reply;
  bool user_paste = false;
  bool document_trusted = false;
  std::optional<PastedImage> image;
};

std::string string_member(JSCValue* value, const char* name) {
  auto member = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(value, name));
  if (!member || !jsc_value_is_string(member.get())) return {};
  const GCharPtr text(jsc_value_to_string(member.get()));
  return text ? text.get() : "";
}

bool boolean_member(JSCValue* value, const char* name) {
  auto member = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(value, name));
  return member && jsc_value_is_boolean(member.get()) && jsc_value_to_boolean(member.get());
}

// One context for every answer: a value's context must outlive the reply.
JSCContext* answer_context() {
  static const auto context = GObjectPtr<JSCContext>::adopt(jsc_context_new());
  return context.get();
}

void answer(const Paste& paste, std::string_view bytes) {
  JSCContext* context = answer_context();
  if (!paste.image) {
    auto none = GObjectPtr<JSCValue>::adopt(jsc_value_new_null(context));
    webkit_script_message_reply_return_value(paste.reply.get(), none.get());
    return;
  }
  auto image = GObjectPtr<JSCValue>::adopt(jsc_value_new_object(context, nullptr, nullptr));
  const GCharPtr encoded(
      g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
  const auto set = [&](const char* name, const char* text) {
    auto member = GObjectPtr<JSCValue>::adopt(jsc_value_new_string(context, text));
    jsc_value_object_set_property(image.get(), name, member.get());
  };
  set("type", paste.image->target.c_str());
  set("name", paste.image->file_name.c_str());
  set("data", encoded.get());
  webkit_script_message_reply_return_value(paste.reply.get(), image.get());
}

void on_contents(GtkClipboard*, GtkSelectionData* selection, gpointer data) {
  std::unique_ptr<Paste> paste(static_cast<Paste*>(data));
  gint length = 0;
  const guchar* contents =
      selection == nullptr ? nullptr : gtk_selection_data_get_data_with_length(selection, &length);
  const std::string_view bytes =
      contents == nullptr || length <= 0
          ? std::string_view()
          : std::string_view(reinterpret_cast<const char*>(contents), static_cast<size_t>(length));
  if (!pasted_image_fits(*paste->image, bytes)) paste->image.reset();
  answer(*paste, bytes);
}

void on_targets(GtkClipboard* clipboard, GdkAtom* atoms, gint count, gpointer data) {
  std::unique_ptr<Paste> paste(static_cast<Paste*>(data));
  std::vector<std::string> targets;
  for (gint i = 0; atoms != nullptr && i < count; ++i) {
    const GCharPtr name(gdk_atom_name(atoms[i]));
    if (name) targets.emplace_back(name.get());
  }
  // The script lives in the top document only.
  paste->image = pasted_image({.user_paste = paste->user_paste,
                               .frame = LoadFrame::Main,
                               .document_trusted = paste->document_trusted,
                               .engine_gave_data = false,
                               .clipboard_targets = targets});
  if (!paste->image) {
    answer(*paste, {});
    return;
  }
  const GdkAtom target = gdk_atom_intern(paste->image->target.c_str(), FALSE);
  gtk_clipboard_request_contents(clipboard, target, on_contents, paste.release());
}

gboolean on_paste(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                  gpointer data) {
  auto& window = *static_cast<Window*>(data);
  auto paste = std::make_unique<Paste>();
  paste->reply = ReplyPtr(webkit_script_message_reply_ref(reply));
  if (jsc_value_is_object(message) && !window.destroyed) {
    paste->user_paste = boolean_member(message, "user");
    paste->document_trusted = window.events.document_trusted(string_member(message, "document"));
  }
  GtkClipboard* clipboard =
      gtk_widget_get_clipboard(GTK_WIDGET(window.web_view.get()), GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_request_targets(clipboard, on_targets, paste.release());
  return TRUE;
}

}  // namespace

void watch_pastes(Window& window) {
  WebKitUserContentManager* content =
      webkit_web_view_get_user_content_manager(window.web_view.get());
  const gtk::GlibPtr<WebKitUserScript, webkit_user_script_unref> script(
      webkit_user_script_new_for_world(PASTER, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, WORLD, nullptr,
                                       nullptr));
  webkit_user_content_manager_add_script(content, script.get());
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + HANDLER).c_str(),
                   G_CALLBACK(on_paste), &window);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, HANDLER, WORLD);
}

}  // namespace platform::backend
