// SPDX-License-Identifier: MIT
// Sign-in dialogs for servers that challenge a request for credentials, put
// to the user by the rules of platform/page_requests.h.
#pragma once

#include "backend_gtk.h"

namespace platform::backend {

// Answers the web view's "authenticate" signal: shows the window's one
// sign-in dialog, lets the request go on without credentials unasked, or
// leaves a proxy's challenge to the engine (FALSE).
gboolean answer_challenge(Window& window, WebKitWebView* web_view,
                          WebKitAuthenticationRequest* request);

}  // namespace platform::backend
