// SPDX-License-Identifier: MIT
// What pages may ask of the user: notifications, microphone, camera,
// clipboard and location. The user answers in a dialog; the answer is kept
// per origin and capability in the profile.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend_gtk.h"

namespace platform::backend {

// The answers the user gave, by origin and capability, in a JSON file
// readable by the user only: {"https://host": {"microphone": true}}.
class PermissionStore {
 public:
  explicit PermissionStore(std::filesystem::path file);

  std::optional<bool> answer(std::string_view origin, std::string_view capability) const;
  // Remembers the answer and writes the file (whole, then renamed over the old one).
  Result<void> remember(std::string_view origin, std::string_view capability, bool allowed);
  // The origins with this answer for the capability.
  std::vector<std::string> origins(std::string_view capability, bool allowed) const;

 private:
  std::filesystem::path file_;
  std::map<std::string, std::map<std::string, bool, std::less<>>, std::less<>> answers_;
};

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
