// SPDX-License-Identifier: MIT
#include "platform/host/command_host.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "platform/diagnostic.h"
#include "platform/host/app_state.h"

namespace platform {
namespace {

WindowEntry* window_of_webview(AppState& app, std::string_view webview) {
  // Each window carries one web view under the window's label.
  auto found = app.windows.find(webview);
  return found == app.windows.end() ? nullptr : found->second.get();
}

void send_answer(AppState& app, std::string_view webview, const std::string& page_token,
                 std::uint64_t callback, const Result<json>& outcome, bool may_queue) {
  WindowEntry* window = window_of_webview(app, webview);
  if (window == nullptr || !window->native) return;
  std::string answer;
  try {
    answer = may_queue ? app.commands->channel_data.answer(webview, page_token, outcome)
                       : encode_answer(outcome);
  } catch (const std::bad_alloc&) {
    answer = encode_answer(fail("out of memory"));
  }
  (void)window->native->evaluate_script(delivery_script(page_token, callback, answer));
}

// A keyed message tells which document the web view shows now; whatever was
// kept for the one before goes.
void note_page(AppState& app, const std::string& webview, const std::string& page_token) {
  auto& tokens = app.commands->page_tokens;
  auto found = tokens.find(webview);
  if (found != tokens.end() && found->second == page_token) return;
  if (found != tokens.end()) forget_page(app, webview);
  tokens[webview] = page_token;
}

std::string argument_error(std::string_view name, std::string_view what) {
  return "argument `" + std::string(name) + "` must be " + std::string(what);
}

// The menus a web view's document installed go with it; false when it had none.
bool drop_menus_installed_by(CommandState& state, const std::string& webview) {
  bool dropped = false;
  for (auto it = state.menu_installers.begin(); it != state.menu_installers.end();) {
    if (it->second != webview) {
      ++it;
      continue;
    }
    if (it->first.empty()) {
      state.app_menu.reset();
    } else {
      state.window_menus.erase(it->first);
    }
    it = state.menu_installers.erase(it);
    dropped = true;
  }
  return dropped;
}

}  // namespace

std::vector<CommandGroup> with_channel_data(std::span<const CommandGroup> groups) {
  std::vector<CommandGroup> all(groups.begin(), groups.end());
  all.push_back(CHANNEL_DATA_GROUP_TABLE);
  return all;
}

ResourceId ResourceTable::add(Resource resource) {
  const ResourceId id = next_++;
  resources_.emplace(id, std::move(resource));
  return id;
}

bool ResourceTable::remove(ResourceId id) { return resources_.erase(id) != 0; }

Resource* ResourceTable::find(ResourceId id) {
  auto found = resources_.find(id);
  return found == resources_.end() ? nullptr : &found->second;
}

void handle_invoke_message(AppState& app, std::string_view window_label,
                           std::string_view webview_label, std::string_view body,
                           std::string_view page_url) {
  CommandState& state = *app.commands;
  // Copies: a handler may close the sender's window and free its labels.
  const std::string window(window_label);
  const std::string webview(webview_label);
  ChannelStep step = state.channel.receive(body, {window, webview, page_url}, state.groups);

  if (const auto* dropped = std::get_if<Dropped>(&step)) {
    diagnostic("platform: dropped " + std::string(dropped->reason) + " from web view `" + webview +
               "`");
    return;
  }
  if (auto* answer = std::get_if<Answer>(&step)) {
    note_page(app, webview, answer->page_token);
    send_answer(app, webview, answer->page_token, answer->callback, answer->outcome, true);
    return;
  }
  Call& call = std::get<Call>(step);
  note_page(app, webview, call.message.page_token);
  CommandCall context{app, window, webview, call.message.page_token, call.message.payload};
  CommandResult outcome = run_handler(call.target.handler, context);
  // Pieces of queued data are answered whole, or they would be queued again.
  const bool may_queue = call.target.group != CHANNEL_DATA_GROUP;
  send_answer(app, webview, call.message.page_token, call.message.callback, outcome, may_queue);
}

CommandResult run_handler(CommandHandler handler, CommandCall& call) noexcept {
  try {
    try {
      return handler(call);
    } catch (const json::exception& error) {
      return fail(std::string("invalid arguments: ") + error.what());
    } catch (const std::bad_alloc&) {
      return fail("out of memory");
    } catch (const std::exception& error) {
      return fail(std::string("internal error: ") + error.what());
    } catch (...) {
      return fail("internal error");
    }
  } catch (...) {
    // Even the text of the failure could not be made.
    return std::unexpected(Error{});
  }
}

Result<void> room_for_listener(CommandCall& call) {
  const CommandState& state = *call.app.commands;
  auto of_caller = [&](const EventListener& listener) {
    return listener.handler.webview == call.webview_label;
  };
  const std::size_t held =
      static_cast<std::size_t>(std::ranges::count_if(state.event_listeners, of_caller) +
                               std::ranges::count_if(state.app_listeners, of_caller));
  if (held >= state.limits.listeners_per_webview) {
    return fail("too many listeners in web view `" + call.webview_label + "` (at most " +
                std::to_string(state.limits.listeners_per_webview) + ")");
  }
  return {};
}

void call_page(AppState& app, const PageCallback& target, const json& value) {
  auto current = app.commands->page_tokens.find(target.webview);
  if (current == app.commands->page_tokens.end() || current->second != target.page_token) return;
  send_answer(app, target.webview, target.page_token, target.callback, value, true);
}

void forget_page(AppState& app, std::string_view webview) {
  CommandState& state = *app.commands;
  auto of_page = [&](const EventListener& listener) { return listener.handler.webview == webview; };
  std::erase_if(state.event_listeners, of_page);
  std::erase_if(state.app_listeners, of_page);
  state.channel_data.forget(webview);
  for (auto& [id, resource] : state.resources.all()) {
    auto* node = std::get_if<MenuNode>(&resource);
    if (node != nullptr && node->handler && node->handler->webview == webview)
      node->handler.reset();
  }
}

void emit_app_event(AppState& app, std::string_view event, const json& payload) {
  // Listeners may be removed while they are called.
  std::vector<EventListener> listeners = app.commands->app_listeners;
  for (const EventListener& listener : listeners) {
    if (listener.event != event) continue;
    call_page(app, listener.handler,
              json{{"event", event}, {"id", listener.id}, {"payload", payload}});
  }
}

void on_window_created(AppState& app, const std::string& label) {
  if (app.commands->app_menu) refresh_window_menus(app);
  emit_app_event(app, "window-created", json{{"label", label}});
}

void on_document_changed(AppState& app, const std::string& webview) {
  CommandState& state = *app.commands;
  forget_page(app, webview);
  state.page_tokens.erase(webview);
  if (drop_menus_installed_by(state, webview)) refresh_window_menus(app);
}

void on_window_closed(AppState& app, const std::string& label) {
  forget_page(app, label);
  app.commands->page_tokens.erase(label);
  app.commands->window_menus.erase(label);
  app.commands->menu_installers.erase(label);
  // Its page's menus elsewhere (the app menu, other windows' menus) go too.
  if (drop_menus_installed_by(*app.commands, label)) refresh_window_menus(app);
  emit_app_event(app, "window-destroyed", json{{"label", label}});
}

json to_json(const PhysicalPosition& position) {
  return json{{"x", position.x}, {"y", position.y}};
}

json to_json(const PhysicalSize& size) {
  return json{{"width", size.width}, {"height", size.height}};
}

Result<WindowEntry*> target_window(CommandCall& call) {
  auto label = args::optional_string(call.payload, "label");
  if (!label) return std::unexpected(label.error());
  const std::string& wanted = label->value_or(call.window_label);
  auto found = call.app.windows.find(wanted);
  if (found == call.app.windows.end() || !found->second->native) {
    return fail("window `" + wanted + "` not found");
  }
  return found->second.get();
}

namespace args {

Result<std::string> string(const json& payload, std::string_view name) {
  auto found = payload.find(name);
  if (found == payload.end()) return fail("missing argument `" + std::string(name) + "`");
  if (!found->is_string()) return fail(argument_error(name, "a string"));
  return found->get<std::string>();
}

Result<std::optional<std::string>> optional_string(const json& payload, std::string_view name) {
  auto found = payload.find(name);
  if (found == payload.end() || found->is_null()) return std::optional<std::string>{};
  if (!found->is_string()) return fail(argument_error(name, "a string"));
  return found->get<std::string>();
}

Result<std::uint64_t> unsigned_integer(const json& payload, std::string_view name) {
  auto found = payload.find(name);
  if (found == payload.end()) return fail("missing argument `" + std::string(name) + "`");
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(found->get<std::int64_t>());
  }
  return fail(argument_error(name, "a non-negative integer"));
}

Result<double> number(const json& payload, std::string_view name) {
  auto found = payload.find(name);
  if (found == payload.end()) return fail("missing argument `" + std::string(name) + "`");
  if (!found->is_number() || !std::isfinite(found->get<double>())) {
    return fail(argument_error(name, "a number"));
  }
  return found->get<double>();
}

Result<std::optional<bool>> optional_bool(const json& payload, std::string_view name) {
  auto found = payload.find(name);
  if (found == payload.end() || found->is_null()) return std::optional<bool>{};
  if (!found->is_boolean()) return fail(argument_error(name, "true or false"));
  return found->get<bool>();
}

Result<std::vector<std::string>> strings(const json& payload, std::string_view name) {
  auto found = payload.find(name);
  if (found == payload.end()) return fail("missing argument `" + std::string(name) + "`");
  if (!found->is_array()) return fail(argument_error(name, "a list of strings"));
  std::vector<std::string> list;
  for (const json& item : *found) {
    if (!item.is_string()) return fail(argument_error(name, "a list of strings"));
    list.push_back(item.get<std::string>());
  }
  return list;
}

Result<ResourceId> resource_id(const json& payload, std::string_view name) {
  auto id = unsigned_integer(payload, name);
  if (!id) return std::unexpected(id.error());
  if (*id == 0 || *id > UINT32_MAX)
    return fail("resource id " + std::to_string(*id) + " not found");
  return static_cast<ResourceId>(*id);
}

}  // namespace args
}  // namespace platform
