// SPDX-License-Identifier: MIT
#include "command_host.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "platform/command_groups.h"
#include "platform/diagnostic.h"

namespace platform {
namespace {

// The pointer is borrowed from app.windows and must not be kept past a call that may close the
// window.
WindowEntry* window_of_webview(AppState& app, std::string_view webview) {
  // Each window carries one web view under the window's label.
  auto found = app.windows.find(webview);
  return found == app.windows.end() ? nullptr : found->second.get();
}

// The window is looked up afresh for each answer, because the handler may have closed it. With no
// window or no native side there is nobody to tell, so the answer is dropped silently.
void send_answer(CommandState& state, std::string_view webview, const std::string& page_token,
                 std::uint64_t callback, const Result<json>& outcome, bool may_queue) {
  WindowEntry* window = window_of_webview(state.app, webview);
  if (window == nullptr || !window->native) return;
  std::string answer;
  try {
    // Both branches encode the outcome, but only channel_data.answer may set a long one aside for
    // the page to fetch in pieces.
    answer = may_queue ? state.channel_data.answer(webview, page_token, outcome)
                       : encode_answer(outcome);
  } catch (const std::bad_alloc&) {
    // The failed answer is replaced by a short one, so the page's callback still hears that the
    // call failed.
    answer = encode_answer(fail("out of memory"));
  }
  (void)window->native->evaluate_script(delivery_script(page_token, callback, answer));
}

// A keyed message tells which document the web view shows now; whatever was
// kept for the one before goes.
void note_page(CommandState& state, const std::string& webview, const std::string& page_token) {
  auto& tokens = state.page_tokens;
  auto found = tokens.find(webview);
  // The same token means the same document, whose listeners and queued data must survive from one
  // message to the next.
  if (found != tokens.end() && found->second == page_token) return;
  // A web view without a recorded token has no earlier document to clear up after.
  if (found != tokens.end()) forget_page(state, webview);
  tokens[webview] = page_token;
}

std::string argument_error(std::string_view name, std::string_view what) {
  return "argument `" + std::string(name) + "` must be " + std::string(what);
}

// The menus a web view's document installed go with it; false when it had none.
bool drop_menus_installed_by(InstalledMenus& menus, const std::string& webview) {
  bool dropped = false;
  // The loop has no increment of its own: erase returns the next entry, and entries that stay are
  // stepped over by hand.
  for (auto it = menus.installers.begin(); it != menus.installers.end();) {
    if (it->second != webview) {
      ++it;
      continue;
    }
    if (it->first.empty()) {
      menus.app.reset();
    } else {
      // The key is read here, before the installer entry that owns it is erased below.
      menus.of_window.erase(it->first);
    }
    it = menus.installers.erase(it);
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

// Ids count up from 1 and remove does not turn the counter back, so a page that still holds a
// removed id gets "not found" and not the next resource added.
ResourceId ResourceTable::add(Resource resource) {
  const ResourceId id = next_++;
  resources_.emplace(id, std::move(resource));
  return id;
}

bool ResourceTable::remove(ResourceId id) { return resources_.erase(id) != 0; }

// The pointer leads into a std::map node: adding or removing other resources leaves it valid,
// removing this id does not.
Resource* ResourceTable::find(ResourceId id) {
  auto found = resources_.find(id);
  return found == resources_.end() ? nullptr : &found->second;
}

// The span is only read during construction; `groups` keeps its own copy of the entries, with
// channel-data last.
CommandState::CommandState(AppState& owner, std::span<const CommandGroup> own_groups)
    // The permission table moves behind the channel's lock.
    : app(owner),
      channel(owner.invoke_key, owner.context.take_permissions(), owner.backend->local_origin()),
      groups(with_channel_data(own_groups)) {}

// This is the same list that core_commands gives its CommandState, built here without needing an
// AppState.
std::vector<CommandGroup> channel_command_groups() {
  return with_channel_data(core_command_groups());
}

std::unique_ptr<CommandHost> core_commands(AppState& app) {
  return std::make_unique<CommandState>(app, core_command_groups());
}

// The cast is unchecked: app.commands must be set and must point to a CommandState, not to some
// other CommandHost.
CommandState& command_state(AppState& app) { return static_cast<CommandState&>(*app.commands); }

void CommandState::message(std::string_view webview_label, InvokePost post,
                           std::string_view page_url) {
  // Handlers' exceptions are answered; this catches what reading, decoding or
  // answering throws, which must not unwind through the engine's callback.
  try {
    const std::string webview(webview_label);  // the sender's window may close meanwhile
    auto dropped = [&webview](std::string_view reason) {
      diagnostic("platform: dropped " + std::string(reason) + " from web view `" + webview + "`");
    };
    const Intake intake =
        admit_invoke_post(post.head, post.length, app.invoke_key, budgets[webview], clock());
    if (intake != Intake::Read) return dropped(intake_reason(intake));
    const std::optional<std::string> text = post.read ? post.read() : std::nullopt;
    if (!text) return dropped(intake_reason(Intake::TooLarge));
    const auto body = invoke_post_message(*text, app.invoke_key);
    if (!body) return dropped(intake_reason(body.error()));
    handle(webview, *body, page_url);
  } catch (const std::exception& error) {
    try {
      diagnostic(std::string("platform: an invoke message could not be handled: ") + error.what());
    } catch (...) {
      diagnostic("platform: an invoke message could not be handled");
    }
  }
}

// A message takes one of three ways. Dropped is only reported, with no answer to the page; Answer
// carries an outcome the channel has already settled, sent without running a handler; Call runs
// the handler and sends what it returns.
void CommandState::handle(std::string_view webview_label, std::string_view body,
                          std::string_view page_url) {
  // Copies: a handler may close the sender's window and free its labels.
  // Each window carries one web view under the window's label.
  const std::string webview(webview_label);
  const std::string& window = webview;
  ChannelStep step = channel.receive(body, {window, webview, page_url}, groups);

  if (const auto* dropped = std::get_if<Dropped>(&step)) {
    diagnostic("platform: dropped " + std::string(dropped->reason) + " from web view `" + webview +
               "`");
    return;
  }
  if (auto* answer = std::get_if<Answer>(&step)) {
    // An answer that ran no handler still names its document, so a change of page is noticed here
    // too.
    note_page(*this, webview, answer->page_token);
    send_answer(*this, webview, answer->page_token, answer->callback, answer->outcome, true);
    return;
  }
  Call& call = std::get<Call>(step);
  // This must come before the handler runs. Afterwards, it would sweep away the listeners the
  // handler had just registered for a new document, and call_page would still compare against the
  // old token.
  note_page(*this, webview, call.message.page_token);
  // Labels and token are copied into the context, but the payload is a reference into `step`,
  // which therefore has to outlive the handler.
  CommandCall context{app, *this, window, webview, call.message.page_token, call.message.payload};
  CommandResult outcome = run_handler(call.target.handler, context);
  // Pieces of queued data are answered whole, or they would be queued again.
  const bool may_queue = call.target.group != CHANNEL_DATA_GROUP;
  send_answer(*this, webview, call.message.page_token, call.message.callback, outcome, may_queue);
}

void CommandState::window_created(const std::string& label) {
  // Without an application menu there is nothing that a new window would have to take over.
  if (menus.app) refresh_window_menus(*this);
  emit_app_event(*this, "window-created", json{{"label", label}});
}

// Erasing the token as well means call_page reaches nothing in this web view until a message from
// the new document records its token.
void CommandState::document_changed(const std::string& webview) {
  forget_page(*this, webview);
  page_tokens.erase(webview);
  if (drop_menus_installed_by(menus, webview)) refresh_window_menus(*this);
}

// The label plays two parts in the menu maps. As a key it names the window's own menu, erased
// directly. As a value it names the installer: if the page in `a` put a menu on window `b`,
// installers holds b -> a, and closing `a` takes the menu off `b`.
void CommandState::window_closed(const std::string& label) {
  forget_page(*this, label);
  page_tokens.erase(label);
  budgets.erase(label);
  menus.of_window.erase(label);
  menus.installers.erase(label);
  // Its page's menus elsewhere (the app menu, other windows' menus) go too.
  if (drop_menus_installed_by(menus, label)) refresh_window_menus(*this);
  // This comes last, when the closed window's own listeners are already gone, so only the
  // remaining pages are told.
  emit_app_event(*this, "window-destroyed", json{{"label", label}});
}

CommandResult run_handler(CommandHandler handler, CommandCall& call) noexcept {
  try {
    // The order of the handlers matters: json::exception and std::bad_alloc both derive from
    // std::exception and would be swallowed by its handler if that stood first. The outer try
    // covers the building of the messages, since an exception leaving a noexcept function ends the
    // program.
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

// Callers must ask before they add, because this only counts. With a limit of 1024, a web view
// holding 1000 event and 23 app-event listeners may add one more; at 1024 in total it is refused.
Result<void> room_for_listener(CommandCall& call) {
  const CommandState& state = call.state;
  auto of_caller = [&](const EventListener& listener) {
    return listener.handler.webview == call.webview_label;
  };
  const std::size_t held =
      static_cast<std::size_t>(std::ranges::count_if(state.listeners.events, of_caller) +
                               std::ranges::count_if(state.listeners.app_events, of_caller));
  if (held >= state.limits.listeners_per_webview) {
    return fail("too many listeners in web view `" + call.webview_label + "` (at most " +
                std::to_string(state.limits.listeners_per_webview) + ")");
  }
  return {};
}

void call_page(CommandState& state, const PageCallback& target, const json& value) {
  auto current = state.page_tokens.find(target.webview);
  // Callback ids belong to one document. After a reload the same number could name a different
  // function, so a token that no longer matches ends the call without an error.
  if (current == state.page_tokens.end() || current->second != target.page_token) return;
  send_answer(state, target.webview, target.page_token, target.callback, value, true);
}

// The page token is left as it is, so the caller has to replace or erase it.
void forget_page(CommandState& state, std::string_view webview) {
  auto of_page = [&](const EventListener& listener) { return listener.handler.webview == webview; };
  std::erase_if(state.listeners.events, of_page);
  std::erase_if(state.listeners.app_events, of_page);
  state.channel_data.forget(webview);
  // Menu nodes stay in the table, since other menus may still contain them; they only lose the
  // handler that led into the vanished document.
  for (auto& [id, resource] : state.resources.all()) {
    auto* node = std::get_if<MenuNode>(&resource);
    if (node != nullptr && node->handler && node->handler->webview == webview)
      node->handler.reset();
  }
}

void emit_app_event(CommandState& state, std::string_view event, const json& payload) {
  // Listeners may be removed while they are called.
  std::vector<EventListener> listeners = state.listeners.app_events;
  // A listener removed during this round is still visited in the copy; call_page then skips it
  // only if its document has gone.
  for (const EventListener& listener : listeners) {
    if (listener.event != event) continue;
    call_page(state, listener.handler,
              json{{"event", event}, {"id", listener.id}, {"payload", payload}});
  }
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
  // An absent or null label selects the caller's window. value_or returns a new string, which the
  // reference keeps alive to the end of the function.
  const std::string& wanted = label->value_or(call.window_label);
  auto found = call.app.windows.find(wanted);
  // A window whose native side is missing counts as not found, so callers may use `native` without
  // checking it again.
  if (found == call.app.windows.end() || !found->second->native) {
    return fail("window `" + wanted + "` not found");
  }
  return found->second.get();
}

namespace args {

Result<std::string> string(const json& payload, std::string_view name) {
  // On JSON that is not an object, find returns end(), so such a payload is reported as a missing
  // argument.
  auto found = payload.find(name);
  if (found == payload.end()) return fail("missing argument `" + std::string(name) + "`");
  if (!found->is_string()) return fail(argument_error(name, "a string"));
  return found->get<std::string>();
}

Result<std::optional<std::string>> optional_string(const json& payload, std::string_view name) {
  auto found = payload.find(name);
  // Absent and null both give success with an empty optional, so callers test the Result first and
  // the optional second.
  if (found == payload.end() || found->is_null()) return std::optional<std::string>{};
  if (!found->is_string()) return fail(argument_error(name, "a string"));
  return found->get<std::string>();
}

Result<std::uint64_t> unsigned_integer(const json& payload, std::string_view name) {
  auto found = payload.find(name);
  if (found == payload.end()) return fail("missing argument `" + std::string(name) + "`");
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  // Integers stored as signed are accepted when not negative: 3 passes in either form, while -1
  // and the floating-point 3.0 are refused.
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(found->get<std::int64_t>());
  }
  return fail(argument_error(name, "a non-negative integer"));
}

Result<double> number(const json& payload, std::string_view name) {
  auto found = payload.find(name);
  if (found == payload.end()) return fail("missing argument `" + std::string(name) + "`");
  // Integers count as numbers and are converted to double; infinities and NaN are refused, so
  // callers can compute with the result.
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
    // One item of another type fails the whole argument, and nothing is skipped; an empty list is
    // valid and gives an empty vector.
    if (!item.is_string()) return fail(argument_error(name, "a list of strings"));
    list.push_back(item.get<std::string>());
  }
  return list;
}

Result<ResourceId> resource_id(const json& payload, std::string_view name) {
  auto id = unsigned_integer(payload, name);
  if (!id) return std::unexpected(id.error());
  // The range is checked before narrowing, or 4294967297 would turn into id 1. The wording matches
  // ResourceTable::get, so a page sees one kind of error for ids that cannot exist and ids that do
  // not.
  if (*id == 0 || *id > UINT32_MAX)
    return fail("resource id " + std::to_string(*id) + " not found");
  return static_cast<ResourceId>(*id);
}

}  // namespace args
}  // namespace platform
