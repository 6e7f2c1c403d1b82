// SPDX-License-Identifier: MIT
// How a command group declares itself: one table of its commands.
#pragma once

#include <span>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/commands.h"
#include "platform/result.h"

namespace platform {

struct CommandCall;  // platform/host/command_host.h

using CommandResult = Result<nlohmann::json>;
using CommandHandler = CommandResult (*)(CommandCall& call);

// One command of a group: its name, whether it belongs to the group's
// default permission set, and its handler.
struct CommandEntry {
  std::string_view name;
  bool in_default_set;
  CommandHandler run;
};

// A command group as its source file declares it, in one table.
struct CommandGroup {
  std::string_view name;
  std::span<const CommandEntry> commands;
};

// Whether each entry is listed in `known` (commands.h) with the same
// default-set membership; group tables check this at compile time.
constexpr bool listed_in(std::span<const CommandEntry> entries,
                         std::span<const CommandSpec> known) {
  for (const CommandEntry& entry : entries) {
    bool found = false;
    for (const CommandSpec& spec : known) {
      if (spec.name == entry.name) found = spec.in_default_set == entry.in_default_set;
    }
    if (!found) return false;
  }
  return true;
}

}  // namespace platform
