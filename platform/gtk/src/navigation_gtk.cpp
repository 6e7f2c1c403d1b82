// SPDX-License-Identifier: MIT
// WebKitGTK reports frame and main-frame navigations to the same policy signal
// and does not say which frame navigates. What it does tell:
// - a response decision says whether it is the main frame's main resource;
// - a redirect hop carries the engine's Sec-Fetch-Dest header ("document"
//   for the main frame, "iframe" or "frame" for frames);
// - load-changed is emitted for the main frame only.
// The window's navigation filter (content_filter_gtk.h) refuses a top-level
// target before its request. Behind it, a refused target is cancelled here
// when it is known to be top-level, and otherwise stopped at the main
// frame's response; frames may load any host.
#include "navigation_gtk.h"

#include <optional>
#include <string>
#include <string_view>

#include "content_filter_gtk.h"
#include "credentials_gtk.h"
#include "downloads_gtk.h"
#include "gobject_ptr.h"
#include "platform/invoke_channel.h"
#include "platform/load_policy.h"
#include "platform/url/url.h"
#include "platform/web_policy.h"

namespace platform::backend {
namespace {

bool allowed(Window& window, const gchar* uri) {
  return uri != nullptr && window.events.navigation_starting(uri);
}

// Granted to a trusted top document; after the user left it with Escape, only
// a new gesture lets the page have it again. The engine does not tell which
// frame asks: the top document answers for its frames.
bool may_lock_pointer(Window& window) {
  return !window.pointer_lock_needs_gesture && window.events.document_trusted(window.page_url);
}

// The engine's policy error for a load its content filter blocked; not in
// the public enumeration.
constexpr int POLICY_ERROR_CONTENT_BLOCKED = 104;

std::optional<std::string_view> fetch_dest_of(WebKitNavigationAction* action) {
  SoupMessageHeaders* headers =
      webkit_uri_request_get_http_headers(webkit_navigation_action_get_request(action));
  const char* destination =
      headers == nullptr ? nullptr : soup_message_headers_get_one(headers, "Sec-Fetch-Dest");
  if (destination == nullptr) return std::nullopt;
  return destination;
}

gboolean decide_navigation(Window& window, WebKitPolicyDecision* decision) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri == nullptr) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (webkit_navigation_action_is_user_gesture(action)) note_user_gesture(window, uri);
  // The response tells the main frame apart, but only behind the window's
  // filter: without it the main frame's request would leave first.
  const bool filtered =
      !window.filter_compilation || top_level_filter_compiled(window.filter_compilation.get());
  const LoadFacts facts{
      .target = uri,
      .frame = LoadFrame::Unknown,
      .redirect = webkit_navigation_action_is_redirect(action) != FALSE,
      .fetch_dest = fetch_dest_of(action),
      .has_document = window.has_document,
      .target_allowed = allowed(window, uri),
      .decided_again_at_response = filtered,
  };
  if (decide_load(facts, LINUX_APP_LOCAL_ORIGIN) == LoadDecision::Refuse) {
    webkit_policy_decision_ignore(decision);
  } else {
    webkit_policy_decision_use(decision);
  }
  return TRUE;
}

gboolean decide_response(Window& window, WebKitPolicyDecision* decision) {
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  const bool main_frame =
      webkit_response_policy_decision_is_main_frame_main_resource(response) != FALSE;
  const gchar* uri =
      webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
  if (!main_frame) return FALSE;  // a frame's load was decided before its request
  const LoadFacts facts{.target = uri == nullptr ? "" : uri,
                        .frame = LoadFrame::Main,
                        .target_allowed = allowed(window, uri)};
  if (decide_load(facts, LINUX_APP_LOCAL_ORIGIN) == LoadDecision::Refuse) {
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

gboolean on_authenticate(WebKitWebView* web_view, WebKitAuthenticationRequest* request,
                         gpointer data) {
  return answer_challenge(*static_cast<Window*>(data), web_view, request);
}

gboolean on_pointer_lock_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
  if (!WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return FALSE;
  if (may_lock_pointer(*static_cast<Window*>(data))) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

gboolean note_user_input(GtkWidget*, GdkEvent* event, gpointer data) {
  auto& window = *static_cast<Window*>(data);
  if (event->type == GDK_KEY_PRESS) {
    window.pointer_lock_needs_gesture = event->key.keyval == GDK_KEY_Escape;
  } else if (event->type == GDK_BUTTON_PRESS) {
    window.pointer_lock_needs_gesture = false;
  }
  return FALSE;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const gchar* uri, GError* error,
                        gpointer data) {
  // The navigation filter blocked a hop or a target the rule refuses; the
  // URI reported is the load's first, which may be an allowed one.
  if (error != nullptr && error->domain == WEBKIT_POLICY_ERROR &&
      error->code == POLICY_ERROR_CONTENT_BLOCKED) {
    return TRUE;
  }
  return allowed(*static_cast<Window*>(data), uri) ? FALSE : TRUE;
}

}  // namespace platform::backend
