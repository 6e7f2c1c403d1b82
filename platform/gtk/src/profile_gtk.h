// SPDX-License-Identifier: MIT
// The profile folder and the engine's processes: private to the user, web
// content confined.
#pragma once

#include <filesystem>

#include "backend_gtk.h"

namespace platform::backend {

// Creates `folder` (and missing parents) readable by the user only. Files the
// engine writes there later are private too: the process's umask is set to
// 077 before the engine's processes start, and they inherit it.
Result<void> make_private_folder(const std::filesystem::path& folder);

// Runs the context's web processes in the engine's sandbox (bubblewrap). The
// web process needs nothing of the profile: storage and network live in the
// network process. Call before the context's first web view.
void confine_web_processes(WebKitWebContext* context);

}  // namespace platform::backend
