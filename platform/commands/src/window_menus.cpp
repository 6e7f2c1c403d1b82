// SPDX-License-Identifier: MIT
// Menus as windows show them: snapshots of the menu resources for the
// backend, and what an activated item does.
#include "command_host.h"

namespace platform {

// Builds the tree recursively. A child that is gone or lies deeper than MAX_MENU_DEPTH is left out
// while its parent is still shown. The limit also ends the recursion if menus contain each other.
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

void item_activated(CommandState& state, std::uint64_t id) {
  auto node = state.resources.get<MenuNode>(static_cast<ResourceId>(id), "");
  if (!node) return;  // closed while its menu was open
  MenuNode& item = **node;
  // Quit returns before any handler is called; other predefined actions get no special treatment
  // here.
  if (item.kind == MenuItemKind::Predefined && item.action == PredefinedAction::Quit) {
    state.app.backend->quit(0);
    return;
  }
  // The flag is flipped before the handler is called, so the page receives the new state: an
  // unchecked item reports true. Windows show snapshots, hence the refresh.
  if (item.kind == MenuItemKind::Check) {
    item.checked = !item.checked;
    refresh_window_menus(state);
  }
  if (item.handler) {
    json value{{"rid", id}, {"id", item.id}};
    if (item.kind == MenuItemKind::Check) value["checked"] = item.checked;
    call_page(state, *item.handler, value);
  }
}

}  // namespace

// Captures the state by reference, so it must outlive every window that holds the activator.
MenuActivated menu_activator(CommandState& state) {
  return [&state](std::uint64_t id) { item_activated(state, id); };
}

void refresh_window_menus(CommandState& state) {
  for (auto& [label, window] : state.app.windows) {
    if (!window->native) continue;
    auto own = state.menus.of_window.find(label);
    // A window's own menu takes precedence over the application's. If its id no longer resolves,
    // the window gets no menu rather than the application's.
    std::optional<ResourceId> shown =
        own != state.menus.of_window.end() ? std::optional(own->second) : state.menus.app;
    std::optional<MenuView> view;
    if (shown) view = view_of(state.resources, *shown);
    // `view` ends with this iteration, so the pointer is valid only during the call.
    window->native->set_menu(view ? &*view : nullptr, menu_activator(state));
  }
}

}  // namespace platform
