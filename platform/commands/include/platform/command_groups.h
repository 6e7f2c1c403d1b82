// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "platform/commands.h"

namespace platform {

struct AppState;
class CommandHost;

// The platform's core command groups, in order: path, event, window, webview,
// app, resources, image, menu, tray. Their tables are the command names and
// default sets of the permission vocabulary; tray has no handlers, so the
// gate treats it as unregistered.
std::span<const CommandGroup> core_command_groups();

// The groups on the invoke channel: the core groups, then the internal
// channel-data group.
std::vector<CommandGroup> channel_command_groups();

// The command layer with the core groups (and the internal channel-data
// group) on the invoke channel, under the permission table of `app`'s
// context; what the shell hands to Builder::create.
std::unique_ptr<CommandHost> core_commands(AppState& app);

}  // namespace platform
