// SPDX-License-Identifier: MIT
#pragma once

#include <span>

#include "platform/command_group.h"

namespace platform {

// The platform's core command groups, in the order they are registered:
// path, event, window, webview, app, resources, image, menu.
std::span<const CommandGroup> core_command_groups();

}  // namespace platform
