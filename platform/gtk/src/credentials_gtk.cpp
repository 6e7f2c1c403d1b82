// SPDX-License-Identifier: MIT
// The engine does not say which request met a challenge: it gives the
// challenging server only. What it does tell (tried): while the main frame's
// load waits for its document, the web view is loading and its main resource
// is that load's, with no response yet; once the document has come, the main
// resource has its response. A challenge from the host that load fetches,
// met meanwhile, is taken for the main frame's own (a frame's request of that
// host in that moment cannot be told apart, and gets at most the load's one
// question); everything else (a frame's document or image, a script's fetch)
// could be any frame's, and goes on without credentials. The dialog is drawn
// here rather than by the engine, whose Cancel does not tell the program that
// the user cancelled.
#include "credentials_gtk.h"

#include <cstdint>
#include <string>

#include "platform/diagnostic.h"
#include "platform/page_requests.h"

namespace platform::backend {
namespace {

using gtk::GCharPtr;
using gtk::GlibPtr;
using gtk::GObjectPtr;

constexpr char STATE_KEY[] = "platform-credentials";
constexpr char LOAD_KEY[] = "platform-credentials-load";
constexpr char PENDING_KEY[] = "platform-credentials-pending";

// A web view's sign-in dialogs and the numbers given to its main-frame loads.
struct Credentials {
  CredentialsGate gate;
  std::uint64_t loads = 0;
};

Credentials& credentials_of(WebKitWebView* web_view) {
  auto* state = static_cast<Credentials*>(g_object_get_data(G_OBJECT(web_view), STATE_KEY));
  if (state == nullptr) {
    state = new Credentials;
    g_object_set_data_full(G_OBJECT(web_view), STATE_KEY, state,
                           [](gpointer data) { delete static_cast<Credentials*>(data); });
  }
  return *state;
}

// One number per main resource, so that every challenge one load meets has the same.
std::uint64_t load_number(Credentials& state, WebKitWebResource* resource) {
  gpointer kept = g_object_get_data(G_OBJECT(resource), LOAD_KEY);
  if (kept != nullptr) return GPOINTER_TO_SIZE(kept);
  const std::uint64_t number = ++state.loads;
  g_object_set_data(G_OBJECT(resource), LOAD_KEY, GSIZE_TO_POINTER(number));
  return number;
}

// The dialog on screen and the request it answers.
struct Pending {
  GObjectPtr<WebKitAuthenticationRequest> request;
  GObjectPtr<WebKitWebView> web_view;
  GtkWidget* user = nullptr;
  GtkWidget* password = nullptr;
  gulong cancelled_handler = 0;
  bool answered = false;

  Pending() = default;
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;
  ~Pending() {
    g_signal_handler_disconnect(request.get(), cancelled_handler);
    // The dialog went with its window.
    if (!answered) settle(CredentialsAnswer::Withdrawn);
  }

  void settle(CredentialsAnswer answer) {
    answered = true;
    if (answer == CredentialsAnswer::Given) {
      GlibPtr<WebKitCredential, webkit_credential_free> credential(webkit_credential_new(
          gtk_entry_get_text(GTK_ENTRY(user)), gtk_entry_get_text(GTK_ENTRY(password)),
          WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION));
      webkit_authentication_request_authenticate(request.get(), credential.get());
    } else if (answer == CredentialsAnswer::Cancelled) {
      // As the engine's own Cancel: the page gets the server's answer.
      webkit_authentication_request_authenticate(request.get(), nullptr);
    } else {
      webkit_authentication_request_cancel(request.get());  // nothing when the engine did
    }
    credentials_of(web_view.get()).gate.answered(answer);
  }
};

void on_response(GtkDialog* dialog, gint response, gpointer) {
  auto* pending = static_cast<Pending*>(g_object_get_data(G_OBJECT(dialog), PENDING_KEY));
  if (pending == nullptr || pending->answered) return;
  pending->settle(response == GTK_RESPONSE_ACCEPT ? CredentialsAnswer::Given
                                                  : CredentialsAnswer::Cancelled);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// The engine gave the request up, as when the main frame loads something else.
void on_request_cancelled(WebKitAuthenticationRequest*, gpointer data) {
  auto* dialog = GTK_WIDGET(data);
  auto* pending = static_cast<Pending*>(g_object_get_data(G_OBJECT(dialog), PENDING_KEY));
  if (pending == nullptr || pending->answered) return;
  pending->settle(CredentialsAnswer::Withdrawn);
  gtk_widget_destroy(dialog);
}

GtkWidget* labelled_entry(GtkGrid* grid, int row, const std::string& label, bool visible) {
  GtkWidget* name = gtk_label_new_with_mnemonic(label.c_str());
  gtk_widget_set_halign(name, GTK_ALIGN_END);
  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_visibility(GTK_ENTRY(entry), visible ? TRUE : FALSE);
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  gtk_widget_set_hexpand(entry, TRUE);
  gtk_label_set_mnemonic_widget(GTK_LABEL(name), entry);
  gtk_grid_attach(grid, name, 0, row, 1, 1);
  gtk_grid_attach(grid, entry, 1, row, 1, 1);
  return entry;
}

void ask(Window& window, WebKitWebView* web_view, WebKitAuthenticationRequest* request) {
  const CredentialsQuestion question = credentials_question(
      webkit_authentication_request_get_host(request),
      static_cast<std::uint16_t>(webkit_authentication_request_get_port(request)),
      webkit_authentication_request_get_realm(request) != nullptr
          ? webkit_authentication_request_get_realm(request)
          : "");
  // Not modal: a modal dialog takes GTK's grab, and the main window would
  // ignore close requests meanwhile.
  GtkWidget* dialog =
      gtk_message_dialog_new(window.window.get(), GTK_DIALOG_DESTROY_WITH_PARENT,
                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", question.text.c_str());
  if (!question.detail.empty()) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                             question.detail.c_str());
  }
  gtk_window_set_title(GTK_WINDOW(dialog), question.title.c_str());
  auto* grid = GTK_GRID(gtk_grid_new());
  gtk_grid_set_row_spacing(grid, 6);
  gtk_grid_set_column_spacing(grid, 6);
  auto* pending = new Pending;
  pending->request = GObjectPtr<WebKitAuthenticationRequest>::retain(request);
  pending->web_view = GObjectPtr<WebKitWebView>::retain(web_view);
  pending->user = labelled_entry(grid, 0, question.user_label, true);
  pending->password = labelled_entry(grid, 1, question.password_label, false);
  gtk_box_pack_end(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))),
                   GTK_WIDGET(grid), FALSE, FALSE, 0);
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), question.cancel_label.c_str(), GTK_RESPONSE_CANCEL,
                         question.sign_in_label.c_str(), GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  pending->cancelled_handler =
      g_signal_connect(request, "cancelled", G_CALLBACK(on_request_cancelled), dialog);
  g_object_set_data_full(G_OBJECT(dialog), PENDING_KEY, pending,
                         [](gpointer data) { delete static_cast<Pending*>(data); });
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), nullptr);
  gtk_widget_show_all(dialog);
  gtk_widget_grab_focus(pending->user);
}

}  // namespace

gboolean answer_challenge(Window& window, WebKitWebView* web_view,
                          WebKitAuthenticationRequest* request) {
  Credentials& state = credentials_of(web_view);
  const GlibPtr<WebKitSecurityOrigin, webkit_security_origin_unref> origin(
      webkit_authentication_request_get_security_origin(request));
  const GCharPtr server(origin ? webkit_security_origin_to_string(origin.get()) : nullptr);
  WebKitWebResource* main = webkit_web_view_get_main_resource(web_view);
  const bool waiting = webkit_web_view_is_loading(web_view) && main != nullptr &&
                       webkit_web_resource_get_response(main) == nullptr;
  const gchar* target = waiting ? webkit_web_resource_get_uri(main) : nullptr;

  CredentialsChallenge challenge;
  challenge.for_proxy = webkit_authentication_request_is_for_proxy(request) != FALSE;
  challenge.server = server ? server.get() : "";
  challenge.retry = webkit_authentication_request_is_retry(request) != FALSE;
  challenge.main_frame_waiting = target != nullptr;
  if (target != nullptr) {
    challenge.target = target;
    challenge.target_trusted = window.events.document_trusted(target);
    challenge.load = load_number(state, main);
  }
  challenge.shown_document = window.page_url;

  switch (state.gate.challenge(challenge)) {
    case CredentialsDecision::EngineDefault:
      return FALSE;  // a proxy is the user's own choice
    case CredentialsDecision::Ask:
      ask(window, web_view, request);
      return TRUE;
    case CredentialsDecision::Refuse:
      diagnostic_at_doublings(state.gate.refused(), "platform: refused",
                              "sign-in request(s) so far: not the main frame's own document, or "
                              "while a sign-in dialog was open, or after the user cancelled one");
      // The request goes on without credentials and the page gets the server's answer.
      webkit_authentication_request_authenticate(request, nullptr);
      return TRUE;
  }
  return FALSE;
}

}  // namespace platform::backend
