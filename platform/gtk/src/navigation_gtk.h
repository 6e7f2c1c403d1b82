// SPDX-License-Identifier: MIT
// Which documents may load in a web view, decided from what the engine says
// about each navigation and response, never from the page's DOM.
#pragma once

#include "backend_gtk.h"

namespace platform::backend {

// The "decide-policy" handler of a web view; `data` is its Window.
gboolean on_decide_policy(WebKitWebView* web_view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data);

// Stops a main-frame load whose address the rule refuses. A backstop behind
// the response check: load-changed is emitted for the main frame only.
void guard_main_frame_load(Window& window, WebKitWebView* web_view, WebKitLoadEvent event);

// The "load-failed" handler: a refused address never gets the engine's error page.
gboolean on_load_failed(WebKitWebView* web_view, WebKitLoadEvent event, const gchar* uri,
                        GError* error, gpointer data);

// The "authenticate" handler: answer_challenge (credentials_gtk.h).
gboolean on_authenticate(WebKitWebView* web_view, WebKitAuthenticationRequest* request,
                         gpointer data);

// A "permission-request" handler for pointer lock only (the engine would
// grant it to anyone); other requests go on to the next handler.
gboolean on_pointer_lock_request(WebKitWebView* web_view, WebKitPermissionRequest* request,
                                 gpointer data);

// The "button-press-event" and "key-press-event" handler: tells the user's
// gestures, and Escape, which leaves pointer lock. Never consumes the event.
gboolean note_user_input(GtkWidget* widget, GdkEvent* event, gpointer data);

}  // namespace platform::backend
