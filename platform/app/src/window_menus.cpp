// SPDX-License-Identifier: MIT
// Menus as windows show them: snapshots of the menu resources for the
// backend, and what an activated item does.
#include "platform/host/app_state.h"
#include "platform/host/command_host.h"

namespace platform {

std::optional<MenuView> view_of(ResourceTable& resources, ResourceId id, std::size_t depth) {
  auto node = resources.get<MenuNode>(id, "");
  if (!node || depth > MAX_MENU_DEPTH) return std::nullopt;
  const MenuNode& menu = **node;
  MenuView view{menu, id, {}};
  for (ResourceId child : menu.children) {
    if (auto child_view = view_of(resources, child, depth + 1)) {
      view.children.push_back(std::move(*child_view));
    }
  }
  return view;
}

namespace {

void item_activated(AppState& app, std::uint64_t id) {
  auto node = app.commands->resources.get<MenuNode>(static_cast<ResourceId>(id), "");
  if (!node) return;  // closed while its menu was open
  MenuNode& item = **node;
  if (item.kind == MenuItemKind::Predefined && item.action == PredefinedAction::Quit) {
    app.backend->quit(0);
    return;
  }
  if (item.kind == MenuItemKind::Check) {
    item.checked = !item.checked;
    refresh_window_menus(app);
  }
  if (item.handler) {
    json value{{"rid", id}, {"id", item.id}};
    if (item.kind == MenuItemKind::Check) value["checked"] = item.checked;
    call_page(app, *item.handler, value);
  }
}

}  // namespace

MenuActivated menu_activator(AppState& app) {
  return [&app](std::uint64_t id) { item_activated(app, id); };
}

void refresh_window_menus(AppState& app) {
  CommandState& state = *app.commands;
  for (auto& [label, window] : app.windows) {
    if (!window->native) continue;
    auto own = state.window_menus.find(label);
    std::optional<ResourceId> shown =
        own != state.window_menus.end() ? std::optional(own->second) : state.app_menu;
    std::optional<MenuView> view;
    if (shown) view = view_of(state.resources, *shown);
    window->native->set_menu(view ? &*view : nullptr, menu_activator(app));
  }
}

}  // namespace platform
