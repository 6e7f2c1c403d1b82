// SPDX-License-Identifier: MIT
// Downloads ask the user: one save dialog at a time, and nothing is written
// before the user confirms. Which downloads may ask is the portable
// DownloadGate's decision; this file gives it the engine's facts.
#pragma once

#include <string_view>

#include "backend_gtk.h"

namespace platform::backend {

// Handles every download of the context's web views.
void watch_downloads(WebKitWebContext* context);

// A navigation of the window's web view carried a user gesture.
void note_user_gesture(Window& window, std::string_view uri);

}  // namespace platform::backend
