// SPDX-License-Identifier: MIT
// Downloads ask the user: one save dialog at a time, the others of the same
// click waiting for their turn, and nothing is written before the user
// confirms. A strip below the web view shows each download's progress, then
// a notice that it is done (open it, show it in its folder) or why it failed.
// Which downloads may ask is the portable DownloadGate's decision, the words
// are platform/downloads.h's; this file gives them the engine's facts.
#pragma once

#include <string>
#include <string_view>

#include "backend_gtk.h"

namespace platform::backend {

// Handles every download of the context's web views.
void watch_downloads(WebKitWebContext* context);

// Where a save dialog starts: the user's download folder.
std::string download_folder_path();

// A navigation of the window's web view carried a user gesture.
void note_user_gesture(Window& window, std::string_view uri);

}  // namespace platform::backend
