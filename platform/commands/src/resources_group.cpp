// SPDX-License-Identifier: MIT
// The resources group: releasing images, menus and menu items by id.
#include <algorithm>

#include "platform/host/app_state.h"
#include "platform/host/command_host.h"

namespace platform {
namespace {

using command_groups::DEFAULT;
using command_groups::EXTRA;

CommandResult close(CommandCall& call) {
  auto id = args::resource_id(call.payload, "rid");
  if (!id) return std::unexpected(id.error());
  CommandState& state = *call.app.commands;
  if (!state.resources.remove(*id)) {
    return fail("resource id " + std::to_string(*id) + " not found");
  }

  // A closed item leaves every menu, and a closed menu every window.
  bool menus_changed = state.app_menu == *id;
  if (menus_changed) state.app_menu.reset();
  menus_changed |= std::erase_if(state.window_menus,
                                 [&](const auto& entry) { return entry.second == *id; }) != 0;
  if (state.window_list_menu == *id) state.window_list_menu.reset();
  if (state.help_menu == *id) state.help_menu.reset();
  for (auto& [rid, resource] : state.resources.all()) {
    if (auto* node = std::get_if<MenuNode>(&resource)) {
      menus_changed |= std::erase(node->children, *id) != 0;
      // The items of a closed menu may go into another.
      if (node->parent == *id) node->parent.reset();
    }
  }
  if (menus_changed) refresh_window_menus(call.app);
  return nullptr;
}

constexpr CommandEntry COMMANDS[] = {
    {"close", DEFAULT, close},
};

}  // namespace

extern const CommandGroup RESOURCES_GROUP;
const CommandGroup RESOURCES_GROUP{"resources", COMMANDS};

}  // namespace platform
