// SPDX-License-Identifier: MIT
// The profile folder and the engine's processes: private to the user, web
// content confined.
#pragma once

#include <filesystem>

#include "backend_gtk.h"

namespace platform::backend {

// Creates `folder` (and missing parents) with the folder itself open to the
// user only, so that whatever the engine writes inside stays private while
// files saved elsewhere keep the user's usual mode.
Result<void> make_private_folder(const std::filesystem::path& folder);

// Runs the context's web processes in the engine's sandbox (bubblewrap). The
// web process needs nothing of the profile: storage and network live in the
// network process. Call before the context's first web view.
void confine_web_processes(WebKitWebContext* context);

}  // namespace platform::backend
