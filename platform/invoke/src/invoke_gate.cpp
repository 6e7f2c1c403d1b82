// SPDX-License-Identifier: MIT
#include "platform/invoke_gate.h"

#include <algorithm>

namespace platform {

bool invoke_keys_equal(std::string_view given, std::string_view expected) {
  unsigned difference = given.size() == expected.size() ? 0U : 1U;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    char other = i < given.size() ? given[i] : '\0';
    difference |= static_cast<unsigned char>(other ^ expected[i]);
  }
  return difference == 0;
}

GateOutcome gate_invoke(const InvokeMessage& message, const PagePermissionTable& table,
                        std::span<const CommandGroup> groups) {
  const std::string_view key = message.command_key;
  const bool is_plugin = key.starts_with(PLUGIN_PREFIX);
  if ((is_plugin || table.checks_own_commands) && key != CHANNEL_DATA_COMMAND_KEY &&
      !resolve_access(table, key, message.window_label, message.webview_label,
                      message.page_origin)) {
    return Refuse{"Command " + std::string(key) + " not allowed by ACL"};
  }

  const std::string not_found = "Command " + std::string(key) + " not found";
  if (!is_plugin) return Refuse{not_found};  // no commands of the application's own

  std::string_view rest = key.substr(PLUGIN_PREFIX.size());
  std::size_t bar = rest.find('|');
  std::string_view group = rest.substr(0, bar);
  std::string_view command = bar == std::string_view::npos ? "" : rest.substr(bar + 1);

  const CommandGroup* found = find_group(groups, group);
  if (found == nullptr || !handles_any(*found)) {
    return Refuse{"plugin " + std::string(group) + " not found"};
  }
  auto entry = std::ranges::find(found->commands, command, &CommandEntry::name);
  if (entry == found->commands.end() || entry->run == nullptr) return Refuse{not_found};
  return Dispatch{std::string(group), std::string(command), entry->run};
}

}  // namespace platform
