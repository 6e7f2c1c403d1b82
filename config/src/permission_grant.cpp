// SPDX-License-Identifier: MIT
// The shell's one grant: the default set of each core command group, for
// local pages in the main window. Remote pages (the cloud workbench among
// them) are granted nothing, and nothing is denied. The commands in each
// default set are marked in each group's table (platform/commands).
#include "platform/command_groups.h"
#include "tavora/shell_config.h"

namespace tavora {
namespace {

constexpr std::string_view GRANTED_DEFAULT_SETS[] = {
    "app", "event", "image", "menu", "path", "resources", "tray", "webview", "window",
};

}  // namespace

platform::PagePermissionTable shell_permissions() {
  const platform::PermissionEntry local_main_window{
      .origin = platform::EntryOrigin::local(),
      .window_patterns = {std::string(MAIN_LABEL)},
      .webview_patterns = {},
      .scope = std::nullopt,
  };
  platform::PagePermissionTable table;
  for (std::string_view group_name : GRANTED_DEFAULT_SETS) {
    const platform::CommandGroup* group =
        platform::find_group(platform::core_command_groups(), group_name);
    for (const platform::CommandEntry& command : group->commands) {
      if (command.in_default_set) {
        table.allowed[platform::command_key(group_name, command.name)] = {local_main_window};
      }
    }
  }
  return table;
}

}  // namespace tavora
