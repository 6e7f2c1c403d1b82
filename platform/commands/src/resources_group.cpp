// SPDX-License-Identifier: MIT
// The resources group: releasing images, menus and menu items by id.
#include <algorithm>

#include "command_host.h"

namespace platform {
namespace {

using command_groups::DEFAULT;
using command_groups::EXTRA;

CommandResult close(CommandCall& call) {
  auto id = args::resource_id(call.payload, "rid");
  if (!id) return std::unexpected(id.error());
  CommandState& state = call.state;
  if (!state.resources.remove(*id)) {
    return fail("resource id " + std::to_string(*id) + " not found");
  }

  // A closed item leaves every menu, and a closed menu every window.
  bool menus_changed = state.menus.app == *id;
  if (menus_changed) state.menus.app.reset();
  menus_changed |= std::erase_if(state.menus.of_window,
                                 [&](const auto& entry) { return entry.second == *id; }) != 0;
  if (state.menus.window_list == *id) state.menus.window_list.reset();
  if (state.menus.help == *id) state.menus.help.reset();
  for (auto& [rid, resource] : state.resources.all()) {
    if (auto* node = std::get_if<MenuNode>(&resource)) {
      menus_changed |= std::erase(node->children, *id) != 0;
      // The items of a closed menu may go into another.
      if (node->parent == *id) node->parent.reset();
    }
  }
  if (menus_changed) refresh_window_menus(call.state);
  return nullptr;
}

constexpr CommandEntry COMMANDS[] = {
    {"close", DEFAULT, close},
};

}  // namespace

extern const CommandGroup RESOURCES_GROUP;
const CommandGroup RESOURCES_GROUP{"resources", COMMANDS};

}  // namespace platform
