// SPDX-License-Identifier: MIT
#pragma once

#include <span>

#include "platform/commands.h"

namespace platform {

// The platform's core command groups, in order: path, event, window, webview,
// app, resources, image, menu, tray. Their tables are the command names and
// default sets of the permission vocabulary; tray has no handlers, so the
// gate treats it as unregistered.
std::span<const CommandGroup> core_command_groups();

}  // namespace platform
