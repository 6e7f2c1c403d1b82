// SPDX-License-Identifier: MIT
// The app group: the application's identity, the platform's, and app events.
#include <algorithm>
#include <array>

#include "command_host.h"

namespace platform {
namespace {

using command_groups::DEFAULT;
using command_groups::EXTRA;

// The application events pages may listen for.
constexpr std::array<std::string_view, 2> APP_EVENTS = {"window-created", "window-destroyed"};

// Both register_listener and remove_listener pass their payload through this check, so a name
// outside APP_EVENTS fails in the same way for either.
Result<std::string> app_event(const json& payload) {
  auto name = args::string(payload, "event");
  if (!name) return name;
  if (std::ranges::find(APP_EVENTS, *name) == APP_EVENTS.end()) {
    return fail("unknown app event `" + *name + "`");
  }
  return name;
}

CommandResult name(CommandCall& call) { return call.app.context.package().name; }

CommandResult version(CommandCall& call) { return to_string(call.app.context.package().version); }

CommandResult identifier(CommandCall& call) { return call.app.context.config().app_identifier; }

CommandResult platform_version(CommandCall& call) { return call.app.backend->platform_version(); }

CommandResult bundle_type(CommandCall& call) {
  auto kind = call.app.backend->installer_kind();
  // No installer kind is a valid answer, sent to the page as JSON null and not as a failure.
  if (!kind) return nullptr;
  return *kind;
}

CommandResult supports_multiple_windows(CommandCall&) { return true; }

// Everything that can be refused is checked before an id is taken, so a refused call changes no
// listener state.
CommandResult register_listener(CommandCall& call) {
  auto event = app_event(call.payload);
  if (!event) return std::unexpected(event.error());
  auto handler = args::unsigned_integer(call.payload, "handler");
  if (!handler) return std::unexpected(handler.error());
  if (auto room = room_for_listener(call); !room) return std::unexpected(room.error());
  CommandState& state = call.state;
  const std::uint64_t id = state.listeners.next_id++;
  // The page token is kept with the handler so that call_page can skip this listener once its web
  // view shows another document.
  state.listeners.app_events.push_back(
      {id, *event, PageCallback{call.webview_label, call.page_token, *handler}});
  return id;
}

CommandResult remove_listener(CommandCall& call) {
  auto event = app_event(call.payload);
  if (!event) return std::unexpected(event.error());
  auto id = args::unsigned_integer(call.payload, "id");
  if (!id) return std::unexpected(id.error());
  // Id, event and web view must all match, so a page cannot remove a listener of another web view
  // by guessing its id.
  auto removed = std::erase_if(call.state.listeners.app_events, [&](const EventListener& l) {
    return l.id == *id && l.event == *event && l.handler.webview == call.webview_label;
  });
  if (removed == 0) {
    return fail("no listener " + std::to_string(*id) + " for app event `" + *event + "`");
  }
  return nullptr;
}

// Ends the event loop with the given exit code once this call is answered.
CommandResult exit(CommandCall& call) {
  // Only an absent `code` means 0; a `code` of null is present, so it goes through the integer
  // check and fails.
  auto code = call.payload.contains("code") ? args::unsigned_integer(call.payload, "code")
                                            : Result<std::uint64_t>(0);
  if (!code) return std::unexpected(code.error());
  // The range is checked before the cast to int: 255 is passed on, 256 is refused.
  if (*code > 255) return fail("argument `code` must be at most 255");
  call.app.backend->quit(static_cast<int>(*code));
  return nullptr;
}

// The last five entries have a null handler: they supply a command name and its default flag, with
// no function behind it.
constexpr CommandEntry COMMANDS[] = {
    {"name", DEFAULT, name},
    {"version", DEFAULT, version},
    {"identifier", DEFAULT, identifier},
    {"platform_version", DEFAULT, platform_version},
    {"bundle_type", DEFAULT, bundle_type},
    {"supports_multiple_windows", DEFAULT, supports_multiple_windows},
    {"register_listener", DEFAULT, register_listener},
    {"remove_listener", DEFAULT, remove_listener},
    {"exit", EXTRA, exit},
    {"hide", EXTRA, nullptr},
    {"show", EXTRA, nullptr},
    {"set_theme", EXTRA, nullptr},
    {"list_data_stores", EXTRA, nullptr},
    {"remove_data_store", EXTRA, nullptr},
};

}  // namespace

// A const object at namespace scope has internal linkage by default; this declaration makes the
// table visible to other source files.
extern const CommandGroup APP_GROUP;
const CommandGroup APP_GROUP{"app", COMMANDS};

}  // namespace platform
