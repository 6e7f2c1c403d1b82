// SPDX-License-Identifier: MIT
// How a command group declares itself: one table of its commands, each with
// its name, whether it belongs to the group's default permission set, and its
// handler. These tables are the only list of command names: the permission
// grant reads default sets from them and the gate finds handlers in them. A
// command's key on the invoke channel is "plugin:<group>|<command>".
#pragma once

#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/result.h"

namespace platform {

struct CommandCall;  // defined by the host that runs the handlers

using CommandResult = Result<nlohmann::json>;
using CommandHandler = CommandResult (*)(CommandCall& call);

// A name without a handler (run == nullptr) still belongs to the permission
// vocabulary; a call to it that the permission table lets through is answered
// as not found.
struct CommandEntry {
  std::string_view name;
  bool in_default_set;
  CommandHandler run;
};

// A group with no handler at all is not registered: its calls are answered
// as a missing plugin.
struct CommandGroup {
  std::string_view name;
  std::span<const CommandEntry> commands;
};

namespace command_groups {
inline constexpr bool DEFAULT = true;
inline constexpr bool EXTRA = false;
}  // namespace command_groups

inline constexpr std::string_view PLUGIN_PREFIX = "plugin:";

// The group named `name` in `groups`, or nullptr.
const CommandGroup* find_group(std::span<const CommandGroup> groups, std::string_view name);

// The entry of `command` in group `group`, or nullptr.
const CommandEntry* find_command(std::span<const CommandGroup> groups, std::string_view group,
                                 std::string_view command);

// Whether any command of `group` has a handler.
bool handles_any(const CommandGroup& group);

// "plugin:<group>|<command>"
std::string command_key(std::string_view group, std::string_view command);

}  // namespace platform
