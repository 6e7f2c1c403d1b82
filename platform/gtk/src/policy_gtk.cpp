// SPDX-License-Identifier: MIT
// WebKitGTK reports frame and main-frame navigations to the same policy signal
// and does not say which frame navigates. What it does tell:
// - a response decision says whether it is the main frame's main resource;
// - a redirect hop carries the engine's Sec-Fetch-Dest header ("document"
//   for the main frame, "iframe" or "frame" for frames);
// - load-changed is emitted for the main frame only.
// So a refused target is cancelled before any request when it is known to be
// top-level, and otherwise stopped at the main frame's response; frames may
// load any host.
#include "policy_gtk.h"

#include <string_view>

#include "downloads_gtk.h"
#include "gobject_ptr.h"
#include "platform/invoke_channel.h"
#include "platform/url/url.h"

namespace platform::backend {
namespace {

bool allowed(Window& window, const gchar* uri) {
  return uri != nullptr && window.events.navigation_starting(uri);
}

std::string_view scheme_of(std::string_view uri) {
  const auto colon = uri.find(':');
  return colon == std::string_view::npos ? std::string_view{} : uri.substr(0, colon);
}

using url::ascii_iequals;

// Only these reach a response decision, where the main frame is told apart;
// anything else the rule refuses (mailto:, file:, other programs' schemes) is
// no document a frame needs either.
bool checked_at_response(std::string_view uri) {
  const std::string_view scheme = scheme_of(uri);
  return ascii_iequals(scheme, "https") || ascii_iequals(scheme, "http") ||
         ascii_iequals(scheme, LINUX_APP_LOCAL_ORIGIN.scheme);
}

bool known_top_level(const Window& window, WebKitNavigationAction* action) {
  // Before the first document there is no frame that could navigate.
  if (!window.has_document) return true;
  if (!webkit_navigation_action_is_redirect(action)) return false;
  SoupMessageHeaders* headers =
      webkit_uri_request_get_http_headers(webkit_navigation_action_get_request(action));
  const char* destination =
      headers == nullptr ? nullptr : soup_message_headers_get_one(headers, "Sec-Fetch-Dest");
  return destination != nullptr && g_ascii_strcasecmp(destination, "document") == 0;
}

gboolean decide_navigation(Window& window, WebKitPolicyDecision* decision) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (webkit_navigation_action_is_user_gesture(action) && uri != nullptr) {
    note_user_gesture(window, uri);
  }
  if (allowed(window, uri) ||
      (uri != nullptr && checked_at_response(uri) && !known_top_level(window, action))) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

gboolean decide_response(Window& window, WebKitPolicyDecision* decision) {
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  const bool main_frame =
      webkit_response_policy_decision_is_main_frame_main_resource(response) != FALSE;
  const gchar* uri =
      webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
  if (main_frame && !allowed(window, uri)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;  // the engine shows or downloads it as usual
}

}  // namespace

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto& window = *static_cast<Window*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      return decide_navigation(window, decision);
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // No new-window handler: no window opens and nothing leaves the program.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      return decide_response(window, decision);
    default:
      return FALSE;
  }
}

void guard_main_frame_load(Window& window, WebKitWebView* web_view, WebKitLoadEvent event) {
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_REDIRECTED) return;
  const gchar* uri = webkit_web_view_get_uri(web_view);
  if (uri != nullptr && *uri != '\0' && !allowed(window, uri)) {
    webkit_web_view_stop_loading(web_view);
  }
}

bool fits_invoke_message(JSCValue* text) {
  // UTF-8 takes at least one byte for each UTF-16 unit, so a string longer in
  // units than the limit is longer in bytes too.
  JSCContext* context = jsc_value_get_context(text);
  auto length_of =
      gtk::GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(context, "(s) => s.length", -1));
  if (!length_of || !jsc_value_is_function(length_of.get())) return false;
  auto length = gtk::GObjectPtr<JSCValue>::adopt(
      jsc_value_function_call(length_of.get(), JSC_TYPE_VALUE, text, G_TYPE_NONE));
  return length && jsc_value_is_number(length.get()) &&
         jsc_value_to_double(length.get()) <= static_cast<double>(MAX_INVOKE_MESSAGE_BYTES);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const gchar* uri, GError*, gpointer data) {
  return allowed(*static_cast<Window*>(data), uri) ? FALSE : TRUE;
}

}  // namespace platform::backend
