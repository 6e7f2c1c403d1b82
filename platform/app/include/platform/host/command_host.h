// SPDX-License-Identifier: MIT
// The host side of the core command groups: running handlers and the
// state they share. Private to the platform.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/backend.h"
#include "platform/commands.h"
#include "platform/context.h"
#include "platform/invoke_channel.h"
#include "platform/result.h"

namespace platform {

struct AppState;
class WindowEntry;

using nlohmann::json;

// One call as its handler sees it. The labels are copies: the sender's
// window may close while the call runs.
struct CommandCall {
  AppState& app;
  std::string window_label;
  std::string webview_label;
  std::string page_token;
  const json& payload;
};

// Runs a handler; whatever it throws (bad arguments, std::bad_alloc, anything
// else) comes back as a failed call, so nothing unwinds into the loop.
CommandResult run_handler(CommandHandler handler, CommandCall& call) noexcept;

// The internal group that hands out long answers piece by piece; every
// application has it, after its own groups.
extern const CommandGroup CHANNEL_DATA_GROUP_TABLE;

// The groups on the invoke channel: the application's own, then channel-data.
std::vector<CommandGroup> with_channel_data(std::span<const CommandGroup> groups);

// A page function registered through the channel's callback(): where it
// lives and its id there.
struct PageCallback {
  std::string webview;
  std::string page_token;
  std::uint64_t callback = 0;
};

using ResourceId = std::uint32_t;

// Menus form a forest: a node sits in at most one container, once, and never
// inside itself.
struct MenuNode : MenuItemState {
  std::string id;                    // the page's own name for the item, for lookups
  std::vector<ResourceId> children;  // Menu and Submenu only
  std::optional<ResourceId> parent;  // the container holding this node
  std::optional<PageCallback> handler;
};

// Images are shared with the menu items that show them, never copied.
using ImageRef = std::shared_ptr<const RgbaImage>;
struct ImageResource {
  ImageRef image;
};

using Resource = std::variant<ImageResource, MenuNode>;

// Images, menus and menu items of the application, by id.
class ResourceTable {
 public:
  ResourceId add(Resource resource);
  bool remove(ResourceId id);
  Resource* find(ResourceId id);

  template <class T>
  Result<T*> get(ResourceId id, std::string_view what) {
    Resource* found = find(id);
    if (found == nullptr) return fail("resource id " + std::to_string(id) + " not found");
    T* typed = std::get_if<T>(found);
    if (typed == nullptr)
      return fail("resource id " + std::to_string(id) + " is not " + std::string(what));
    return typed;
  }

  std::map<ResourceId, Resource>& all() { return resources_; }

 private:
  ResourceId next_ = 1;
  std::map<ResourceId, Resource> resources_;
};

struct EventListener {
  std::uint64_t id = 0;
  std::string event;
  PageCallback handler;
};

// What one web view may hold at once.
struct ResourceLimits {
  std::size_t listeners_per_webview = 1024;  // event and app-event listeners together
  std::size_t images_per_webview = 1024;
  std::uint64_t image_bytes_per_webview = std::uint64_t{256} << 20;
};

// The images a web view made that are still alive anywhere (in the resource
// table or as a menu item's icon); an image leaves it when its last user goes.
struct ImageBudget {
  std::size_t images = 0;
  std::uint64_t bytes = 0;
};

// Everything the core command groups keep for a running application.
struct CommandState {
  CommandState(std::string invoke_key, PagePermissionTable table, const AppLocalOrigin& origin,
               std::span<const CommandGroup> own_groups)
      : channel(std::move(invoke_key), std::move(table), origin),
        groups(with_channel_data(own_groups)) {}

  InvokeChannel channel;
  std::vector<CommandGroup> groups;  // on the channel, in order
  ChannelData channel_data;
  ResourceTable resources;
  std::uint64_t next_listener_id = 1;
  std::vector<EventListener> event_listeners;
  std::vector<EventListener> app_listeners;
  std::optional<ResourceId> app_menu;
  std::map<std::string, ResourceId, std::less<>> window_menus;  // window label -> menu
  // The web view whose document installed each menu: window label, or "" for
  // the application's menu -> web view.
  std::map<std::string, std::string, std::less<>> menu_installers;
  std::optional<ResourceId> window_list_menu;
  std::optional<ResourceId> help_menu;
  std::map<std::string, std::string, std::less<>> page_tokens;  // web view -> current document
  ResourceLimits limits;
  std::map<std::string, std::shared_ptr<ImageBudget>, std::less<>> image_budgets;  // by web view
};

// Fails when the caller's web view already has as many listeners as it may.
Result<void> room_for_listener(CommandCall& call);

// Handles one message a web view posted: gate, handler, answer.
void handle_invoke_message(AppState& app, std::string_view window_label,
                           std::string_view webview_label, std::string_view body,
                           std::string_view page_url);

// Calls a page function with `value`; nothing happens when its document is gone.
void call_page(AppState& app, const PageCallback& target, const json& value);

// Drops what the core groups kept for a web view's document (its window
// closed, or it moved on to another document).
void forget_page(AppState& app, std::string_view webview);

// Tells app-event listeners that `event` happened.
void emit_app_event(AppState& app, std::string_view event, const json& payload);

// A web view shows a new document: nothing addressed to the one before reaches it.
void on_document_changed(AppState& app, const std::string& webview);

// A window was created, or closed and destroyed.
void on_window_created(AppState& app, const std::string& label);
void on_window_closed(AppState& app, const std::string& label);

// Shows each window's menu (its own, or the application's) again after a
// menu changed.
void refresh_window_menus(AppState& app);

// Menus nest at most this deep; deeper items are left out of what windows show.
inline constexpr std::size_t MAX_MENU_DEPTH = 32;

// A snapshot of menu `id` for the backend; nothing when it is no menu.
std::optional<MenuView> view_of(ResourceTable& resources, ResourceId id, std::size_t depth = 0);

// What a native menu calls with the id of the item the user chose.
MenuActivated menu_activator(AppState& app);

// The window with `label`, or the caller's when the payload names none.
Result<WindowEntry*> target_window(CommandCall& call);

json to_json(const PhysicalPosition& position);
json to_json(const PhysicalSize& size);

// Arguments of a call, with errors that name the argument.
namespace args {
Result<std::string> string(const json& payload, std::string_view name);
Result<std::optional<std::string>> optional_string(const json& payload, std::string_view name);
Result<std::uint64_t> unsigned_integer(const json& payload, std::string_view name);
Result<double> number(const json& payload, std::string_view name);
Result<std::optional<bool>> optional_bool(const json& payload, std::string_view name);
Result<std::vector<std::string>> strings(const json& payload, std::string_view name);
Result<ResourceId> resource_id(const json& payload, std::string_view name);
}  // namespace args

}  // namespace platform
