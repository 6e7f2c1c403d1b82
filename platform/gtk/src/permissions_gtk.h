// SPDX-License-Identifier: MIT
// What pages may ask of the user: notifications, microphone, camera,
// clipboard and location. The user answers in a dialog; the answer is kept
// per origin and capability in the profile.
#pragma once

#include <filesystem>

#include "backend_gtk.h"

namespace platform::backend {

// Keeps the profile's answers with the context and gives the engine the
// remembered notification answers for each web process it starts.
void prepare_permissions(WebKitWebContext* context, const std::filesystem::path& profile);

// For the window's web view: WebRTC and media streams on, and a page's
// notifications shown by the desktop, raising the window when clicked.
void enable_web_permissions(Window& window);

// The "permission-request" handler (data: the Window). Answers from the
// profile, asks the user, or refuses a page outside the allowed hosts
// without asking. Connected after the pointer-lock handler; what neither
// knows is refused.
gboolean on_permission_request(WebKitWebView* web_view, WebKitPermissionRequest* request,
                               gpointer data);

}  // namespace platform::backend
