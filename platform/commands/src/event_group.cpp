// SPDX-License-Identifier: MIT
// The event group: pages listen for named events and emit them to each other.
// Listeners belong to the web view (and document) that registered them.
#include <algorithm>

#include "command_host.h"

namespace platform {
namespace {

using command_groups::DEFAULT;
using command_groups::EXTRA;

// Counted in bytes: a name of 256 passes, one of 257 does not.
constexpr std::size_t MAX_EVENT_NAME = 256;

// All commands of this group read the name through this check. For example, `file/saved:2` passes,
// while `file saved` fails on the space.
Result<std::string> event_name(const json& payload) {
  auto name = args::string(payload, "event");
  if (!name) return name;
  const bool valid =
      !name->empty() && name->size() <= MAX_EVENT_NAME && std::ranges::all_of(*name, [](char c) {
        // Explicit ranges keep the result independent of the locale and refuse every byte outside
        // ASCII.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '/' || c == ':' || c == '_';
      });
  if (!valid) {
    return fail("event names are made of letters, digits, '-', '/', ':' and '_' only");
  }
  return name;
}

// The caller's web view and token go in with the id, so a page can only register functions of its
// own document.
Result<PageCallback> page_callback(CommandCall& call) {
  auto handler = args::unsigned_integer(call.payload, "handler");
  if (!handler) return std::unexpected(handler.error());
  return PageCallback{call.webview_label, call.page_token, *handler};
}

// Who an emitted event is for: every listener, or those of one window or web view.
struct EventTarget {
  // Any is the default, so a plain EventTarget{} reaches every listener; emit relies on this.
  enum class Kind : std::uint8_t { Any, Window, Webview } kind = Kind::Any;
  std::string label;

  bool matches(const EventListener& listener) const {
    // A web view carries its window's label.
    return kind == Kind::Any || listener.handler.webview == label;
  }
};

Result<EventTarget> event_target(const json& payload) {
  auto found = payload.find("target");
  if (found == payload.end() || !found->is_object()) {
    return fail("argument `target` must be an object with a `kind`");
  }
  auto kind = args::string(*found, "kind");
  if (!kind) return std::unexpected(kind.error());
  // This returns before the label is read, so only the other kinds need one.
  if (*kind == "any") return EventTarget{};
  auto label = args::string(*found, "label");
  if (!label) return std::unexpected(label.error());
  if (*kind == "window") return EventTarget{EventTarget::Kind::Window, *label};
  if (*kind == "webview") return EventTarget{EventTarget::Kind::Webview, *label};
  return fail("unknown event target kind `" + *kind + "`");
}

// The sender is not left out: its own listeners are called too if they match. An event nobody
// listens for still succeeds with null.
CommandResult deliver(CommandCall& call, const EventTarget& target) {
  auto name = event_name(call.payload);
  if (!name) return std::unexpected(name.error());
  // An emit without a payload delivers null, so listeners find the `payload` key in each event.
  const json payload = call.payload.value("payload", json());
  // A listener may stop listening while events are delivered.
  std::vector<EventListener> listeners = call.state.listeners.events;
  // Matching listeners are called in the order they were registered, as new ones are appended at
  // the end of the list.
  for (const EventListener& listener : listeners) {
    if (listener.event != *name || !target.matches(listener)) continue;
    call_page(call.state, listener.handler,
              json{{"event", *name}, {"id", listener.id}, {"payload", payload}});
  }
  return nullptr;
}

CommandResult emit(CommandCall& call) { return deliver(call, EventTarget{}); }

CommandResult emit_to(CommandCall& call) {
  auto target = event_target(call.payload);
  if (!target) return std::unexpected(target.error());
  return deliver(call, *target);
}

// The id is drawn only after name, handler and room have passed, and it is what the page must give
// back to unlisten.
CommandResult listen(CommandCall& call) {
  auto name = event_name(call.payload);
  if (!name) return std::unexpected(name.error());
  auto handler = page_callback(call);
  if (!handler) return std::unexpected(handler.error());
  if (auto room = room_for_listener(call); !room) return std::unexpected(room.error());
  CommandState& state = call.state;
  const std::uint64_t id = state.listeners.next_id++;
  state.listeners.events.push_back({id, *name, std::move(*handler)});
  return id;
}

CommandResult unlisten(CommandCall& call) {
  auto name = event_name(call.payload);
  if (!name) return std::unexpected(name.error());
  auto id = args::unsigned_integer(call.payload, "id");
  if (!id) return std::unexpected(id.error());
  // Only the web view that listens can stop listening.
  auto removed = std::erase_if(call.state.listeners.events, [&](const EventListener& l) {
    // The event name has to fit as well as the id, so a right id with the wrong event removes
    // nothing.
    return l.id == *id && l.event == *name && l.handler.webview == call.webview_label;
  });
  // Stopping the same listener twice therefore fails the second time.
  if (removed == 0)
    return fail("no listener " + std::to_string(*id) + " for event `" + *name + "`");
  return nullptr;
}

constexpr CommandEntry COMMANDS[] = {
    {"emit", DEFAULT, emit},
    {"emit_to", DEFAULT, emit_to},
    {"listen", DEFAULT, listen},
    {"unlisten", DEFAULT, unlisten},
};

// Listeners of the document `webview` shows now.
bool of_current_page(const CommandState& state, const EventListener& listener,
                     std::string_view webview) {
  auto current = state.page_tokens.find(webview);
  return listener.handler.webview == webview && current != state.page_tokens.end() &&
         current->second == listener.handler.page_token;
}

bool is_drag_event(std::string_view name) {
  return std::ranges::find(DRAG_EVENT_NAMES, name) != std::end(DRAG_EVENT_NAMES);
}

}  // namespace

// Only a page granted the event group can listen, so a drag reaches no page
// the service shows.
bool CommandState::takes_drops(std::string_view webview) {
  return std::ranges::any_of(listeners.events, [&](const EventListener& listener) {
    return is_drag_event(listener.event) && of_current_page(*this, listener, webview);
  });
}

void CommandState::drag(std::string_view webview, const DragEvent& event) {
  const std::string_view name = DRAG_EVENT_NAMES[static_cast<std::size_t>(event.kind)];
  json payload = json::object();
  if (event.kind == DragEvent::Kind::Enter || event.kind == DragEvent::Kind::Drop) {
    payload["paths"] = event.paths;
  }
  if (event.kind != DragEvent::Kind::Leave) payload["position"] = to_json(event.position);
  std::vector<EventListener> heard = listeners.events;
  for (const EventListener& listener : heard) {
    if (listener.event != name || !of_current_page(*this, listener, webview)) continue;
    call_page(*this, listener.handler,
              json{{"event", name}, {"id", listener.id}, {"payload", payload}});
  }
}

// Without this declaration the const table would have internal linkage and could not be reached
// from other source files.
extern const CommandGroup EVENT_GROUP;
const CommandGroup EVENT_GROUP{"event", COMMANDS};

}  // namespace platform
