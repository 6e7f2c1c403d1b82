// SPDX-License-Identifier: MIT
// The command host: reads what pages post on the invoke channel, gates it,
// runs the core groups' handlers and answers; and the state those groups
// keep. Private to this layer (and its tests).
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

#include "platform/app_state.h"
#include "platform/backend.h"
#include "platform/commands.h"
#include "platform/context.h"
#include "platform/invoke_channel.h"
#include "platform/invoke_intake.h"
#include "platform/result.h"

namespace platform {

struct CommandState;

using nlohmann::json;

// One call as its handler sees it. The labels are copies: the sender's
// window may close while the call runs.
struct CommandCall {
  AppState& app;
  CommandState& state;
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

// The listeners of the event group (page events) and the app group (app events).
struct Listeners {
  std::uint64_t next_id = 1;  // shared, so an id names one listener of either kind
  std::vector<EventListener> events;
  std::vector<EventListener> app_events;
};

// The menus the menu group installed.
struct InstalledMenus {
  std::optional<ResourceId> app;
  std::map<std::string, ResourceId, std::less<>> of_window;  // window label -> menu
  // The web view whose document installed each menu: window label, or "" for
  // the application's menu -> web view.
  std::map<std::string, std::string, std::less<>> installers;
  std::optional<ResourceId> window_list;
  std::optional<ResourceId> help;
};

// The command layer of a running application: the invoke channel, the groups
// on it, and what each group keeps.
struct CommandState final : CommandHost {
  CommandState(AppState& owner, std::span<const CommandGroup> own_groups);

  void message(std::string_view webview, InvokePost post, std::string_view page_url) override;
  void window_created(const std::string& label) override;
  void document_changed(const std::string& webview) override;
  void window_closed(const std::string& label) override;
  bool takes_drops(std::string_view webview) override;
  void drag(std::string_view webview, const DragEvent& event) override;

  // Gates and runs one message (the JSON object after the key) from `webview`.
  void handle(std::string_view webview, std::string_view body, std::string_view page_url);

  AppState& app;
  InvokeChannel channel;
  std::vector<CommandGroup> groups;                          // on the channel, in order
  std::map<std::string, InvokeBudget, std::less<>> budgets;  // by web view
  InvokeBudget::Clock::time_point (*clock)() = InvokeBudget::Clock::now;  // tests set their own
  std::map<std::string, std::string, std::less<>> page_tokens;  // web view -> current document
  ChannelData channel_data;
  ResourceLimits limits;
  ResourceTable resources;  // resources group; images and menus
  std::map<std::string, std::shared_ptr<ImageBudget>, std::less<>> image_budgets;  // by web view
  Listeners listeners;
  InstalledMenus menus;
};

// The command layer of `app`, which must have been assembled with one.
CommandState& command_state(AppState& app);

// Fails when the caller's web view already has as many listeners as it may.
Result<void> room_for_listener(CommandCall& call);

// Calls a page function with `value`; nothing happens when its document is gone.
void call_page(CommandState& state, const PageCallback& target, const json& value);

// Drops what the core groups kept for a web view's document (its window
// closed, or it moved on to another document).
void forget_page(CommandState& state, std::string_view webview);

// Tells app-event listeners that `event` happened.
void emit_app_event(CommandState& state, std::string_view event, const json& payload);

// Shows each window's menu (its own, or the application's) again after a
// menu changed.
void refresh_window_menus(CommandState& state);

// Menus nest at most this deep; deeper items are left out of what windows show.
inline constexpr std::size_t MAX_MENU_DEPTH = 32;

// A snapshot of menu `id` for the backend; nothing when it is no menu.
std::optional<MenuView> view_of(ResourceTable& resources, ResourceId id, std::size_t depth = 0);

// What a native menu calls with the id of the item the user chose.
MenuActivated menu_activator(CommandState& state);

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
