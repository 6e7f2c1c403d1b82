// SPDX-License-Identifier: MIT
#include "platform/commands.h"

#include <algorithm>

namespace platform {

const CommandGroupSpec* find_core_group(std::string_view name) {
  auto found = std::ranges::find(CORE_COMMAND_GROUPS, name, &CommandGroupSpec::name);
  return found == std::end(CORE_COMMAND_GROUPS) ? nullptr : &*found;
}

std::string command_key(std::string_view group, std::string_view command) {
  std::string key(PLUGIN_PREFIX);
  key += group;
  key += '|';
  key += command;
  return key;
}

}  // namespace platform
