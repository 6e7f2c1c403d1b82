// SPDX-License-Identifier: MIT
// The shell's one grant: the default set of each core command group, for
// local pages in the main window. Remote pages (the cloud workbench among
// them) are granted nothing, and nothing is denied. The commands in each
// default set are listed in platform/commands.h.
#include "platform/commands.h"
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
    const platform::CommandGroupSpec* group = platform::find_core_group(group_name);
    for (const platform::CommandSpec& command : group->commands) {
      if (command.in_default_set) {
        table.allowed[platform::command_key(group_name, command.name)] = {local_main_window};
      }
    }
  }
  return table;
}

}  // namespace tavora
