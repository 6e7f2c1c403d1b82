// SPDX-License-Identifier: MIT
#include "platform/commands.h"

#include <algorithm>

namespace platform {

// Looks up command groups and their entries by exact name with linear scans, the first match
// winning, and joins the two names into a command key. The returned pointers point into the
// caller's tables, so they last only as long as those do.
const CommandGroup* find_group(std::span<const CommandGroup> groups, std::string_view name) {
  auto found = std::ranges::find(groups, name, &CommandGroup::name);
  return found == groups.end() ? nullptr : &*found;
}

const CommandEntry* find_command(std::span<const CommandGroup> groups, std::string_view group,
                                 std::string_view command) {
  const CommandGroup* found = find_group(groups, group);
  if (found == nullptr) return nullptr;
  auto entry = std::ranges::find(found->commands, command, &CommandEntry::name);
  // The entry found may have a null run, which callers must check before calling it.
  return entry == found->commands.end() ? nullptr : &*entry;
}

bool handles_any(const CommandGroup& group) {
  return std::ranges::any_of(group.commands,
                             [](const CommandEntry& entry) { return entry.run != nullptr; });
}

std::string command_key(std::string_view group, std::string_view command) {
  std::string key(PLUGIN_PREFIX);
  key += group;
  key += '|';
  key += command;
  return key;
}

}  // namespace platform
