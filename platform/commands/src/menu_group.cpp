// SPDX-License-Identifier: MIT
// The menu group: menus and items kept in the resource table, shown as native
// menu bars and pop-up menus built from snapshots of them.
#include <algorithm>
#include <array>
#include <span>

#include "command_host.h"
#include "menu_model.h"

namespace platform {
namespace {

using command_groups::DEFAULT;
using command_groups::EXTRA;

// Read both ways: new_node searches the names to get a kind, and kind_name searches the kinds to
// get a name. A new MenuItemKind needs a row here before any node can carry it.
constexpr std::array<std::pair<std::string_view, MenuItemKind>, 6> KINDS = {{
    {"menu", MenuItemKind::Menu},
    {"submenu", MenuItemKind::Submenu},
    {"normal", MenuItemKind::Normal},
    {"check", MenuItemKind::Check},
    {"separator", MenuItemKind::Separator},
    {"predefined", MenuItemKind::Predefined},
}};

// The result of the search is dereferenced without a test against the end, which holds only while
// each kind has its row in KINDS.
std::string_view kind_name(MenuItemKind kind) {
  auto found = std::ranges::find(KINDS, kind, &std::pair<std::string_view, MenuItemKind>::second);
  return found->first;
}

// Menu and Submenu are the two kinds whose `children` are used; container_arg and new_node rely on
// this test to refuse items for other kinds.
bool has_children(const MenuNode& node) {
  return node.kind == MenuItemKind::Menu || node.kind == MenuItemKind::Submenu;
}
// A submenu passes both this test and has_children, since it is an item in its parent and a
// container for its own items. The same test also decides which nodes have an enabled state.
bool has_text(const MenuNode& node) {
  return node.kind != MenuItemKind::Menu && node.kind != MenuItemKind::Separator;
}

// A checked argument: the id stays beside the pointer because commands need it for error texts and
// for the parent links of added items. The pointer leads to the node in the table, so a write
// through it changes the stored item.
struct Node {
  ResourceId id = 0;
  MenuNode* node = nullptr;
};

// Fails when the argument is not a usable id, or when the id does not name a MenuNode in the
// table, so on success `node` can be dereferenced without another test.
Result<Node> node_arg(CommandCall& call, std::string_view name = "rid") {
  auto id = args::resource_id(call.payload, name);
  if (!id) return std::unexpected(id.error());
  auto node = call.state.resources.get<MenuNode>(*id, "a menu or menu item");
  if (!node) return std::unexpected(node.error());
  return Node{*id, *node};
}

// Used by commands that work on a list of children. An error from node_arg passes through
// unchanged, and the kind is tested only when there is a node to look at.
Result<Node> container_arg(CommandCall& call) {
  auto target = node_arg(call);
  if (target && !has_children(*target->node)) {
    return fail("resource id " + std::to_string(target->id) + " is not a menu or submenu");
  }
  return target;
}

// `accepts` is one of the kind tests in this namespace, and `what` ends the error sentence: for id
// 7 and "a check item" the caller reads "resource id 7 is not a check item".
Result<Node> item_arg(CommandCall& call, bool (*accepts)(const MenuNode&), std::string_view what) {
  auto target = node_arg(call);
  if (target && !accepts(*target->node)) {
    return fail("resource id " + std::to_string(target->id) + " is not " + std::string(what));
  }
  return target;
}

// For walks along stored links, where an id without a node is skipped or ends the walk instead of
// failing the command. The error is dropped, so its description is left empty.
MenuNode* menu_node(ResourceTable& resources, ResourceId id) {
  auto node = resources.get<MenuNode>(id, "");
  return node ? *node : nullptr;
}

// How many containers hold `id`, one inside the next. Parent links form no
// cycle; the bound only keeps a broken table from hanging the loop.
std::size_t depth_of(ResourceTable& resources, ResourceId id) {
  std::size_t depth = 0;
  // Each step counts one parent link before it looks up that parent. For an item in a submenu of a
  // top menu, the loop counts the submenu and then the menu, and stops at 2 because the menu has
  // no parent.
  for (MenuNode* node = menu_node(resources, id);
       node != nullptr && node->parent && depth <= MAX_MENU_DEPTH;
       node = menu_node(resources, *node->parent)) {
    ++depth;
  }
  return depth;
}

// Levels below `node`: 0 for a node without children.
std::size_t height_of(ResourceTable& resources, const MenuNode& node, std::size_t depth = 0) {
  std::size_t height = 0;
  // Cuts off the recursion in the same way as the bound in depth_of.
  if (depth > MAX_MENU_DEPTH) return height;
  for (ResourceId child : node.children) {
    if (const MenuNode* inner = menu_node(resources, child)) {
      // The child itself is one level, and whatever lies below it comes on top. A submenu that
      // holds a submenu with one plain item has height 2; a child with no node in the table adds
      // nothing.
      height = std::max(height, 1 + height_of(resources, *inner, depth + 1));
    }
  }
  return height;
}

// Whether `ancestor` is `id` or one of the containers that hold it.
bool holds(ResourceTable& resources, ResourceId ancestor, ResourceId id) {
  std::size_t steps = 0;
  // Climbs from `id` through the parent links and compares before each step up, so a node counts
  // as holding itself. If submenu 5 lies in menu 3, holds(3, 5) compares 5, moves to 3 and returns
  // true, while holds(5, 3) ends at 3, which has no parent.
  for (std::optional<ResourceId> at = id; at && steps <= MAX_MENU_DEPTH + 1; ++steps) {
    if (*at == ancestor) return true;
    const MenuNode* node = menu_node(resources, *at);
    at = node == nullptr ? std::nullopt : node->parent;
  }
  return false;
}

// The items a call wants to place in `menu` (0 for a menu not made yet): menu
// items only, each in no container yet and named once, none holding the menu,
// and no deeper than MAX_MENU_DEPTH once inside it.
Result<std::vector<ResourceId>> items_for(CommandCall& call, ResourceId menu) {
  // Nothing is written in this function. A list with one bad entry is refused as a whole, and the
  // menu and the other items stay as they were.
  auto found = call.payload.find("items");
  if (found == call.payload.end() || !found->is_array()) {
    return fail("argument `items` must be a list of resource ids");
  }
  ResourceTable& resources = call.state.resources;
  // The depth of the target is the same for all entries, so it is worked out once, before the
  // loop.
  const std::size_t menu_depth = menu == 0 ? 0 : depth_of(resources, menu);
  std::vector<ResourceId> items;
  for (const json& entry : *found) {
    // The bare list entry is wrapped in an object so that args::resource_id can check it like a
    // named argument.
    auto id = args::resource_id(json{{"item", entry}}, "item");
    if (!id) return std::unexpected(id.error());
    auto node = resources.get<MenuNode>(*id, "a menu item");
    if (!node) return std::unexpected(node.error());
    const std::string name = "resource id " + std::to_string(*id);
    // A Menu is always the outermost container; this check keeps it from ever getting a parent.
    if ((*node)->kind == MenuItemKind::Menu) return fail(name + " is a menu, not a menu item");
    // Placing a submenu inside itself or inside one of its own descendants would close a ring of
    // parent links. This is what keeps the chains that depth_of and holds climb free of cycles.
    if (menu != 0 && holds(resources, *id, menu)) return fail(name + " would contain itself");
    // The parent link shows an item placed by an earlier call. A repeat within this same list has
    // no parent yet, because adopt runs later, so the ids collected so far are searched too.
    if ((*node)->parent || std::ranges::find(items, *id) != items.end()) {
      return fail(name + " is already in a menu");
    }
    // The item lands one level below the menu and brings its own levels along. For a target at
    // depth 1 and a submenu with one level of items, 1 + 1 + 1 = 3 is compared with the limit.
    if (menu_depth + 1 + height_of(resources, **node) > MAX_MENU_DEPTH) {
      return fail(name + " would nest menus deeper than " + std::to_string(MAX_MENU_DEPTH) +
                  " levels");
    }
    items.push_back(*id);
  }
  return items;
}

// Sets the upward half of the link; the caller puts the same ids into the menu's `children`. Both
// halves must change together, since items_for judges by `parent` and listing goes by `children`.
void adopt(ResourceTable& resources, ResourceId menu, std::span<const ResourceId> items) {
  for (ResourceId item : items) {
    if (MenuNode* node = menu_node(resources, item)) node->parent = menu;
  }
}

// Clears the upward half of the link once the caller has taken the item out of `children`. Without
// this, items_for would go on refusing the item as already in a menu.
void release(ResourceTable& resources, ResourceId item) {
  if (MenuNode* node = menu_node(resources, item)) node->parent.reset();
}

// Last step of the commands that edit existing nodes or choose a menu bar. Native menus are built
// from snapshots, so an edit in the table does not show until the window menus are refreshed.
CommandResult changed(CommandCall& call, json answer = nullptr) {
  refresh_window_menus(call.state);
  return answer;
}

// `rid` is the number in the resource table that other commands take, while `id` is the string the
// caller chose in new_node, empty if it gave none.
json describe(ResourceId id, const MenuNode& node) {
  return json{{"rid", id}, {"kind", kind_name(node.kind)}, {"id", node.id}};
}

// new {kind, id?, text?, enabled?, checked?, accelerator?, icon?, predefined?,
//      items?, handler?} -> rid
CommandResult new_node(CommandCall& call) {
  auto kind_text = args::string(call.payload, "kind");
  if (!kind_text) return std::unexpected(kind_text.error());
  auto kind =
      std::ranges::find(KINDS, *kind_text, &std::pair<std::string_view, MenuItemKind>::first);
  if (kind == KINDS.end()) return fail("unknown menu item kind `" + *kind_text + "`");

  // The node is built up as a local value and enters the table only after all arguments have
  // passed, so a failed call leaves no half-made resource behind.
  MenuNode node;
  node.kind = kind->second;
  auto id = args::optional_string(call.payload, "id");
  if (!id) return std::unexpected(id.error());
  node.id = id->value_or("");

  // Runs before the general text and accelerator steps, so the values from the action serve as
  // defaults that explicit arguments can replace.
  if (node.kind == MenuItemKind::Predefined) {
    auto name = args::string(call.payload, "predefined");
    if (!name) return std::unexpected(name.error());
    auto action = predefined_action(*name);
    if (!action) return fail("unknown predefined menu item `" + *name + "`");
    node.action = *action;
    node.text = predefined_text(*action);
    node.accelerator = predefined_accelerator(*action);
  }
  if (has_text(node)) {
    auto text = args::optional_string(call.payload, "text");
    if (!text) return std::unexpected(text.error());
    // Written only when a text was given; otherwise the predefined text, or the node's initial
    // one, stays.
    if (*text) node.text = **text;
    auto enabled = args::optional_bool(call.payload, "enabled");
    if (!enabled) return std::unexpected(enabled.error());
    node.enabled = enabled->value_or(true);
  }
  if (node.kind == MenuItemKind::Check) {
    auto checked = args::optional_bool(call.payload, "checked");
    if (!checked) return std::unexpected(checked.error());
    node.checked = checked->value_or(false);
  }
  if (auto accelerator = args::optional_string(call.payload, "accelerator"); !accelerator) {
    return std::unexpected(accelerator.error());
  } else if (*accelerator) {
    // has_text already rules out menus and separators. With submenus excluded as well, normal,
    // check and predefined items remain, the same set as in takes_accelerator.
    if (!has_text(node) || node.kind == MenuItemKind::Submenu) {
      return fail("only items that can be activated take an accelerator");
    }
    auto parsed = parse_accelerator(**accelerator);
    if (!parsed) return std::unexpected(parsed.error());
    node.accelerator = std::move(*parsed);
  }
  // A null icon counts as no icon, so it is accepted for kinds that could not take a real one.
  if (call.payload.contains("icon") && !call.payload["icon"].is_null()) {
    if (node.kind != MenuItemKind::Normal && node.kind != MenuItemKind::Submenu) {
      return fail("only normal items and submenus take an icon");
    }
    auto icon = args::resource_id(call.payload, "icon");
    if (!icon) return std::unexpected(icon.error());
    auto image = call.state.resources.get<ImageResource>(*icon, "an image");
    if (!image) return std::unexpected(image.error());
    // The node keeps the image and not its resource id, so showing the menu needs no second lookup
    // of that id.
    node.icon = (*image)->image;
  }
  if (call.payload.contains("handler")) {
    if (node.kind != MenuItemKind::Normal && node.kind != MenuItemKind::Check) {
      return fail("only normal and check items take a handler");
    }
    auto handler = args::unsigned_integer(call.payload, "handler");
    if (!handler) return std::unexpected(handler.error());
    // A handler number alone does not say which page it belongs to, so the label of the calling
    // webview and the token of its page are stored with it.
    node.handler = PageCallback{call.webview_label, call.page_token, *handler};
  }
  if (call.payload.contains("items")) {
    if (!has_children(node)) return fail("only menus and submenus hold items");
    // A new node is inside no other, so its items cannot contain it.
    auto items = items_for(call, 0);
    if (!items) return std::unexpected(items.error());
    node.children = std::move(*items);
  }
  ResourceTable& resources = call.state.resources;
  // The list is copied because the node is moved into the table on the next line, yet adopt needs
  // the ids afterwards. The parent links have to wait for `add`, which is what supplies the new
  // id.
  const std::vector<ResourceId> children = node.children;
  const ResourceId rid = resources.add(std::move(node));
  adopt(resources, rid, children);
  // No refresh is needed here: a node that was just made is in no container and is not yet set as
  // a menu bar.
  return rid;
}

// Builds the tree from the leaves up, since a container needs the ids of its children when it is
// made. The nodes bypass items_for: each is new, is used in one place and lies at most two levels
// below the menu.
CommandResult create_default(CommandCall& call) {
  ResourceTable& resources = call.state.resources;
  auto predefined = [&](PredefinedAction action) {
    MenuNode node;
    node.kind = MenuItemKind::Predefined;
    node.action = action;
    node.text = predefined_text(action);
    node.accelerator = predefined_accelerator(action);
    return resources.add(std::move(node));
  };
  auto container = [&](MenuItemKind kind, std::string text, std::vector<ResourceId> children) {
    MenuNode node;
    node.kind = kind;
    node.text = std::move(text);
    // Copied, not moved, because adopt reads the same list after the node has gone into the table.
    node.children = children;
    const ResourceId id = resources.add(std::move(node));
    adopt(resources, id, children);
    return id;
  };
  // A separator uses the container helper with an empty child list, so adopt has nothing to do for
  // it.
  auto separator = [&] { return container(MenuItemKind::Separator, "", {}); };
  auto submenu = [&](std::string text, std::vector<ResourceId> children) {
    return container(MenuItemKind::Submenu, std::move(text), std::move(children));
  };
  using enum PredefinedAction;
  // Elements of a braced list are evaluated from left to right, so the nodes are added to the
  // table in the order in which they are written.
  std::vector<ResourceId> top = {
      submenu("File", {predefined(CloseWindow), separator(), predefined(Quit)}),
      submenu("Edit", {predefined(Undo), predefined(Redo), separator(), predefined(Cut),
                       predefined(Copy), predefined(Paste), separator(), predefined(SelectAll)}),
      submenu("View", {predefined(Fullscreen)}),
      submenu("Window",
              {predefined(Minimize), predefined(Maximize), separator(), predefined(CloseWindow)}),
  };
  return container(MenuItemKind::Menu, "", std::move(top));
}

// Chosen at compile time: add_items is instantiated once for each value, which gives three command
// functions with one body.
enum class Placement : std::uint8_t { Append, Prepend, Insert };

// All arguments, the position included, are checked before `children` is touched, so a failing
// call changes nothing. The given order is kept in each mode: prepending 8 and 9 to a menu with 5
// gives 8, 9, 5.
template <Placement WHERE>
CommandResult add_items(CommandCall& call) {
  auto menu = container_arg(call);
  if (!menu) return std::unexpected(menu.error());
  auto items = items_for(call, menu->id);
  if (!items) return std::unexpected(items.error());
  std::vector<ResourceId>& children = menu->node->children;
  std::size_t at = WHERE == Placement::Append ? children.size() : 0;
  if (WHERE == Placement::Insert) {
    auto position = args::unsigned_integer(call.payload, "position");
    if (!position) return std::unexpected(position.error());
    // A position equal to the size is allowed and means the end: with 3 children, 0 to 3 are valid
    // and 4 fails.
    if (*position > children.size())
      return fail("position " + std::to_string(*position) + " is past the end");
    at = *position;
  }
  children.insert(children.begin() + static_cast<std::ptrdiff_t>(at), items->begin(), items->end());
  adopt(call.state.resources, menu->id, *items);
  return changed(call);
}

// Searches the direct children only; an item deeper down must be removed through the submenu that
// holds it. The item's node stays in the resource table and can be placed in a menu again.
CommandResult remove(CommandCall& call) {
  auto menu = container_arg(call);
  if (!menu) return std::unexpected(menu.error());
  auto item = args::resource_id(call.payload, "item");
  if (!item) return std::unexpected(item.error());
  std::vector<ResourceId>& children = menu->node->children;
  auto found = std::ranges::find(children, *item);
  if (found == children.end())
    return fail("resource id " + std::to_string(*item) + " is not in the menu");
  children.erase(found);
  release(call.state.resources, *item);
  return changed(call);
}

// remove_at {rid, position} -> the removed item's rid, or null past the end
CommandResult remove_at(CommandCall& call) {
  auto menu = container_arg(call);
  if (!menu) return std::unexpected(menu.error());
  auto position = args::unsigned_integer(call.payload, "position");
  if (!position) return std::unexpected(position.error());
  std::vector<ResourceId>& children = menu->node->children;
  // Here the position must name an existing child, so unlike in insert a value equal to the size
  // is already past the end. Nothing has changed in that case, and the refresh is skipped.
  if (*position >= children.size()) return nullptr;
  // The id is read before the erase, which would shift the next child into this slot.
  const ResourceId removed = children[*position];
  children.erase(children.begin() + static_cast<std::ptrdiff_t>(*position));
  release(call.state.resources, removed);
  return changed(call, removed);
}

// Lists the direct children in menu order. Ids that no longer lead to a node are left out, so the
// list can be shorter than `children` and its indexes may then differ from the positions remove_at
// takes.
CommandResult items(CommandCall& call) {
  auto menu = container_arg(call);
  if (!menu) return std::unexpected(menu.error());
  json list = json::array();
  for (ResourceId child : menu->node->children) {
    if (auto node = call.state.resources.get<MenuNode>(child, "")) {
      list.push_back(describe(child, **node));
    }
  }
  return list;
}

// Searches depth first and compares each child before its own children. Ids are not required to be
// unique, so the first match in that order wins: a match inside the first submenu comes before one
// in a later sibling. The starting menu itself is not compared.
std::optional<ResourceId> find_by_id(ResourceTable& resources, const MenuNode& menu,
                                     std::string_view wanted, std::size_t depth = 0) {
  if (depth > MAX_MENU_DEPTH) return std::nullopt;
  for (ResourceId child : menu.children) {
    auto node = resources.get<MenuNode>(child, "");
    if (!node) continue;
    if ((*node)->id == wanted) return child;
    if (auto inner = find_by_id(resources, **node, wanted, depth + 1)) return inner;
  }
  return std::nullopt;
}

// get {rid, id} -> the item named `id` anywhere inside the menu, or null
CommandResult get(CommandCall& call) {
  auto menu = container_arg(call);
  if (!menu) return std::unexpected(menu.error());
  auto wanted = args::string(call.payload, "id");
  if (!wanted) return std::unexpected(wanted.error());
  ResourceTable& resources = call.state.resources;
  auto found = find_by_id(resources, *menu->node, *wanted);
  if (!found) return nullptr;
  // The lookup is dereferenced unchecked because find_by_id has just found this same node in the
  // table.
  return describe(*found, **resources.get<MenuNode>(*found, ""));
}

// popup {rid, label?, at?: {x, y}} shows the menu in the window, at the
// point or at the pointer.
CommandResult popup(CommandCall& call) {
  auto menu = container_arg(call);
  if (!menu) return std::unexpected(menu.error());
  // Stays empty when `at` is missing or null. When `at` is given, both coordinates are required.
  std::optional<LogicalPosition> at;
  if (auto found = call.payload.find("at"); found != call.payload.end() && !found->is_null()) {
    auto x = args::number(*found, "x");
    if (!x) return std::unexpected(x.error());
    auto y = args::number(*found, "y");
    if (!y) return std::unexpected(y.error());
    at = LogicalPosition{*x, *y};
  }
  auto window = target_window(call);
  if (!window) return std::unexpected(window.error());
  // The window gets a view made from the table at this moment. Since container_arg accepts both
  // container kinds, a submenu can be popped up on its own.
  auto view = view_of(call.state.resources, menu->id);
  if (!view) return fail("the menu cannot be shown");
  auto shown = (*window)->native->popup_menu(*view, at, menu_activator(call.state));
  if (!shown) return std::unexpected(shown.error());
  return nullptr;
}

CommandResult text(CommandCall& call) {
  auto item = item_arg(call, has_text, "an item with text");
  if (!item) return std::unexpected(item.error());
  return item->node->text;
}

// For a predefined item this replaces the text that new_node took from its action.
CommandResult set_text(CommandCall& call) {
  auto item = item_arg(call, has_text, "an item with text");
  if (!item) return std::unexpected(item.error());
  auto text = args::string(call.payload, "text");
  if (!text) return std::unexpected(text.error());
  item->node->text = std::move(*text);
  return changed(call);
}

CommandResult is_enabled(CommandCall& call) {
  auto item = item_arg(call, has_text, "an item that can be enabled");
  if (!item) return std::unexpected(item.error());
  return item->node->enabled;
}

CommandResult set_enabled(CommandCall& call) {
  auto item = item_arg(call, has_text, "an item that can be enabled");
  if (!item) return std::unexpected(item.error());
  auto enabled = args::optional_bool(call.payload, "enabled");
  if (!enabled) return std::unexpected(enabled.error());
  // optional_bool tells a missing value apart from a bad one, so this command needs a second test
  // to make the argument required.
  if (!*enabled) return fail("missing argument `enabled`");
  item->node->enabled = **enabled;
  return changed(call);
}

bool is_check(const MenuNode& node) { return node.kind == MenuItemKind::Check; }

CommandResult is_checked(CommandCall& call) {
  auto item = item_arg(call, is_check, "a check item");
  if (!item) return std::unexpected(item.error());
  return item->node->checked;
}

// Sets the state to the value given and does not toggle it, so repeating the call has no further
// effect on the node.
CommandResult set_checked(CommandCall& call) {
  auto item = item_arg(call, is_check, "a check item");
  if (!item) return std::unexpected(item.error());
  auto checked = args::optional_bool(call.payload, "checked");
  if (!checked) return std::unexpected(checked.error());
  if (!*checked) return fail("missing argument `checked`");
  item->node->checked = **checked;
  return changed(call);
}

// The same two kinds that new_node accepts for its `icon` argument; the two tests must stay in
// step.
bool takes_icon(const MenuNode& node) {
  return node.kind == MenuItemKind::Normal || node.kind == MenuItemKind::Submenu;
}

// set_icon {rid, icon: image rid or null}
CommandResult set_icon(CommandCall& call) {
  auto item = item_arg(call, takes_icon, "a normal item or submenu");
  if (!item) return std::unexpected(item.error());
  // A missing icon is treated like null and removes the current one.
  if (!call.payload.contains("icon") || call.payload["icon"].is_null()) {
    item->node->icon.reset();
    return changed(call);
  }
  auto icon = args::resource_id(call.payload, "icon");
  if (!icon) return std::unexpected(icon.error());
  auto image = call.state.resources.get<ImageResource>(*icon, "an image");
  if (!image) return std::unexpected(image.error());
  item->node->icon = (*image)->image;
  return changed(call);
}

// Submenus are left out although they have text, because they open a list and do not activate
// anything. This matches the test in new_node.
bool takes_accelerator(const MenuNode& node) {
  return node.kind == MenuItemKind::Normal || node.kind == MenuItemKind::Check ||
         node.kind == MenuItemKind::Predefined;
}

// set_accelerator {rid, accelerator: text or null}
CommandResult set_accelerator(CommandCall& call) {
  auto item = item_arg(call, takes_accelerator, "an item that can be activated");
  if (!item) return std::unexpected(item.error());
  auto text = args::optional_string(call.payload, "accelerator");
  if (!text) return std::unexpected(text.error());
  // No text clears the accelerator, including the default that a predefined item got from its
  // action.
  if (!*text) {
    item->node->accelerator.reset();
    return changed(call);
  }
  // Parsed before the node is changed, so an invalid text leaves the old accelerator in place.
  auto accelerator = parse_accelerator(**text);
  if (!accelerator) return std::unexpected(accelerator.error());
  item->node->accelerator = std::move(*accelerator);
  return changed(call);
}

bool is_menu(const MenuNode& node) { return node.kind == MenuItemKind::Menu; }
bool is_submenu(const MenuNode& node) { return node.kind == MenuItemKind::Submenu; }

// Turns a missing menu into null, so that the caller can tell "none before" from an id.
json previous(std::optional<ResourceId> id) { return id ? json(*id) : json(nullptr); }

// Every window without a menu of its own shows the application's.
CommandResult set_as_app_menu(CommandCall& call) {
  auto menu = item_arg(call, is_menu, "a menu");
  if (!menu) return std::unexpected(menu.error());
  // Read before the next line overwrites it, because the answer is the menu that was set until
  // now.
  json before = previous(call.state.menus.app);
  call.state.menus.app = menu->id;
  // Records which webview set the application menu; set_as_window_menu writes to the same map
  // under the label of its window.
  call.state.menus.installers[""] = call.webview_label;
  return changed(call, before);
}

// set_as_window_menu {rid, label?}: the menu bar of one window.
CommandResult set_as_window_menu(CommandCall& call) {
  auto menu = item_arg(call, is_menu, "a menu");
  if (!menu) return std::unexpected(menu.error());
  auto window = target_window(call);
  if (!window) return std::unexpected(window.error());
  auto& menus = call.state.menus.of_window;
  const std::string& label = (*window)->spec_.label;
  json before = nullptr;
  // Uses find because operator[] would add an entry with id 0 and report that as the previous
  // menu, where null is the right answer.
  if (auto found = menus.find(label); found != menus.end()) before = found->second;
  menus[label] = menu->id;
  call.state.menus.installers[label] = call.webview_label;
  return changed(call, before);
}

// The window-list and help submenus have a special place only in systems
// with a global menu bar; elsewhere they are kept and shown where they are.
CommandResult set_as_window_list_menu(CommandCall& call) {
  auto menu = item_arg(call, is_submenu, "a submenu");
  if (!menu) return std::unexpected(menu.error());
  // Only the id is stored, with no refresh and no report of the earlier choice; a later call
  // replaces it.
  call.state.menus.window_list = menu->id;
  return nullptr;
}

CommandResult set_as_help_menu(CommandCall& call) {
  auto menu = item_arg(call, is_submenu, "a submenu");
  if (!menu) return std::unexpected(menu.error());
  call.state.menus.help = menu->id;
  return nullptr;
}

// Maps command names to functions. Append, prepend and insert share one template, so a change to
// add_items affects all three.
constexpr CommandEntry COMMANDS[] = {
    {"new", DEFAULT, new_node},
    {"create_default", DEFAULT, create_default},
    {"append", DEFAULT, add_items<Placement::Append>},
    {"prepend", DEFAULT, add_items<Placement::Prepend>},
    {"insert", DEFAULT, add_items<Placement::Insert>},
    {"remove", DEFAULT, remove},
    {"remove_at", DEFAULT, remove_at},
    {"items", DEFAULT, items},
    {"get", DEFAULT, get},
    {"popup", DEFAULT, popup},
    {"text", DEFAULT, text},
    {"set_text", DEFAULT, set_text},
    {"is_enabled", DEFAULT, is_enabled},
    {"set_enabled", DEFAULT, set_enabled},
    {"is_checked", DEFAULT, is_checked},
    {"set_checked", DEFAULT, set_checked},
    {"set_icon", DEFAULT, set_icon},
    {"set_accelerator", DEFAULT, set_accelerator},
    {"set_as_app_menu", DEFAULT, set_as_app_menu},
    {"set_as_window_menu", DEFAULT, set_as_window_menu},
    {"set_as_window_list_menu", DEFAULT, set_as_window_list_menu},
    {"set_as_help_menu", DEFAULT, set_as_help_menu},
};

}  // namespace

// A const object at namespace scope has internal linkage by default. This declaration before the
// definition makes the group visible to other source files.
extern const CommandGroup MENU_GROUP;
const CommandGroup MENU_GROUP{"menu", COMMANDS};

}  // namespace platform
