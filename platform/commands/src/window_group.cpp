// SPDX-License-Identifier: MIT
// The window group: queries of a window's geometry and state, the windows
// and monitors, and the few changes the platform offers.
#include "command_host.h"

namespace platform {

namespace {

using command_groups::DEFAULT;
using command_groups::EXTRA;

// The work area is nested as an object with its own position and size, next to the monitor's full
// position and size. The inner braces become an object because each pair starts with a string.
json to_json(const Monitor& monitor) {
  return json{
      {"name", monitor.name},
      {"position", to_json(monitor.position)},
      {"size", to_json(monitor.size)},
      {"work_area",
       {{"position", to_json(monitor.work_position)}, {"size", to_json(monitor.work_size)}}},
      {"scale_factor", monitor.scale_factor},
  };
}

// No monitor is answered as null, not as an error. This overload has to follow the one for
// Monitor: declared before it, `*monitor` would convert back to an optional and the function would
// call itself without end.
json to_json(const std::optional<Monitor>& monitor) {
  return monitor ? to_json(*monitor) : json(nullptr);
}

// Answers one of the window's properties, for the window the call names.
template <auto QUERY>
CommandResult query(CommandCall& call) {
  // The handlers here that act on one window begin this way: target_window finds it from the call,
  // and its error is passed to the page unchanged.
  auto window = target_window(call);
  if (!window) return std::unexpected(window.error());
  // QUERY is a captureless lambda given as a template argument, so each property gets an ordinary
  // function that fits the command table. The result is turned into json within this expression,
  // while the state it reads still exists.
  return json(QUERY((*window)->native->state()));
}

using State = const WindowState&;

// Answers bare labels, unlike the webview group's `list`, which answers an object for each label.
CommandResult list(CommandCall& call) {
  json labels = json::array();
  for (const auto& [label, window] : call.app.windows) labels.push_back(label);
  return labels;
}

CommandResult current_monitor(CommandCall& call) {
  auto window = target_window(call);
  if (!window) return std::unexpected(window.error());
  return to_json((*window)->native->monitor());
}

// The first monitor marked primary wins. When none is marked, or there are no monitors, the answer
// is null.
CommandResult primary_monitor(CommandCall& call) {
  for (const Monitor& monitor : call.app.backend->monitors()) {
    if (monitor.primary) return to_json(monitor);
  }
  return nullptr;
}

CommandResult available_monitors(CommandCall& call) {
  json list = json::array();
  for (const Monitor& monitor : call.app.backend->monitors()) list.push_back(to_json(monitor));
  return list;
}

// Finds the monitor containing a point, in the same units as the monitors' own positions and
// sizes; no scale factor is applied. A point outside every monitor gives null, and where monitors
// overlap, the first one the backend lists is answered.
CommandResult monitor_from_point(CommandCall& call) {
  auto x = args::number(call.payload, "x");
  if (!x) return std::unexpected(x.error());
  auto y = args::number(call.payload, "y");
  if (!y) return std::unexpected(y.error());
  for (const Monitor& monitor : call.app.backend->monitors()) {
    const double left = static_cast<double>(monitor.position.x);
    const double top = static_cast<double>(monitor.position.y);
    // The left and top edges belong to the monitor, the right and bottom ones do not, so
    // neighbours never both claim a point: with one monitor at 0 that is 1920 wide and the next at
    // 1920, x = 1920 is on the second. A monitor at -1920 of that width covers -1920 up to, but
    // not including, 0.
    if (*x >= left && *x < left + static_cast<double>(monitor.size.width) && *y >= top &&
        *y < top + static_cast<double>(monitor.size.height)) {
      return to_json(monitor);
    }
  }
  return nullptr;
}

// A missing pointer is an error here, whereas the monitor lookups answer null when they find
// nothing.
CommandResult cursor_position(CommandCall& call) {
  auto position = call.app.backend->cursor_position();
  if (!position) return fail("there is no pointer");
  return to_json(*position);
}

// Fails without looking at the payload. Having a handler at all gives the page this explanation
// instead of the answer for a command without one.
CommandResult activity_name(CommandCall&) {
  return fail("the activity name is only available on mobile systems");
}

CommandResult scene_identifier(CommandCall&) {
  return fail("the scene identifier is only available on mobile systems");
}

// The backend decides which way to toggle; the new state is not returned, so a page that needs it
// has to ask `is_maximized`.
CommandResult toggle_maximize(CommandCall& call) {
  auto window = target_window(call);
  if (!window) return std::unexpected(window.error());
  (*window)->native->toggle_maximize();
  return nullptr;
}

// The null answer means only that the backend call has returned; it does not tell the page whether
// the window is already gone.
CommandResult close(CommandCall& call) {
  auto window = target_window(call);
  if (!window) return std::unexpected(window.error());
  (*window)->native->close();
  return nullptr;
}

// The title is checked before the window is looked up, so a call with both wrong reports the
// title. An empty title is accepted here.
CommandResult set_title(CommandCall& call) {
  auto title = args::string(call.payload, "title");
  if (!title) return std::unexpected(title.error());
  auto window = target_window(call);
  if (!window) return std::unexpected(window.error());
  (*window)->native->set_title(*title);
  return nullptr;
}

// Each `query` row instantiates the template with its own lambda, so a new property needs only a
// row and no function. Positions and sizes go through to_json, while plain fields convert
// directly. The theme has two answers: whatever is not Dark is reported as "light". Rows with a
// null handler name commands that have no implementation here; among the EXTRA rows, only `close`
// and `set_title` have one.
constexpr CommandEntry COMMANDS[] = {
    {"title", DEFAULT, query<[](State s) { return json(s.title); }>},
    {"inner_position", DEFAULT, query<[](State s) { return json(to_json(s.inner_position)); }>},
    {"outer_position", DEFAULT, query<[](State s) { return json(to_json(s.outer_position)); }>},
    {"inner_size", DEFAULT, query<[](State s) { return json(to_json(s.inner_size)); }>},
    {"outer_size", DEFAULT, query<[](State s) { return json(to_json(s.outer_size)); }>},
    {"scale_factor", DEFAULT, query<[](State s) { return json(s.scale_factor); }>},
    {"theme", DEFAULT,
     query<[](State s) { return json(s.theme == Theme::Dark ? "dark" : "light"); }>},
    {"is_focused", DEFAULT, query<[](State s) { return json(s.focused); }>},
    {"is_maximized", DEFAULT, query<[](State s) { return json(s.maximized); }>},
    {"is_minimized", DEFAULT, query<[](State s) { return json(s.minimized); }>},
    {"is_fullscreen", DEFAULT, query<[](State s) { return json(s.fullscreen); }>},
    {"is_visible", DEFAULT, query<[](State s) { return json(s.visible); }>},
    {"is_resizable", DEFAULT, query<[](State s) { return json(s.resizable); }>},
    {"is_maximizable", DEFAULT, query<[](State s) { return json(s.maximizable); }>},
    {"is_minimizable", DEFAULT, query<[](State s) { return json(s.minimizable); }>},
    {"is_decorated", DEFAULT, query<[](State s) { return json(s.decorated); }>},
    {"is_closable", DEFAULT, query<[](State s) { return json(s.closable); }>},
    {"is_enabled", DEFAULT, query<[](State s) { return json(s.enabled); }>},
    {"is_always_on_top", DEFAULT, query<[](State s) { return json(s.always_on_top); }>},
    {"list", DEFAULT, list},
    {"current_monitor", DEFAULT, current_monitor},
    {"primary_monitor", DEFAULT, primary_monitor},
    {"available_monitors", DEFAULT, available_monitors},
    {"monitor_from_point", DEFAULT, monitor_from_point},
    {"cursor_position", DEFAULT, cursor_position},
    {"activity_name", DEFAULT, activity_name},
    {"scene_identifier", DEFAULT, scene_identifier},
    {"toggle_maximize", DEFAULT, toggle_maximize},
    {"create", EXTRA, nullptr},
    {"close", EXTRA, close},
    {"destroy", EXTRA, nullptr},
    {"hide", EXTRA, nullptr},
    {"show", EXTRA, nullptr},
    {"maximize", EXTRA, nullptr},
    {"unmaximize", EXTRA, nullptr},
    {"minimize", EXTRA, nullptr},
    {"unminimize", EXTRA, nullptr},
    {"center", EXTRA, nullptr},
    {"set_title", EXTRA, set_title},
    {"set_size", EXTRA, nullptr},
    {"set_min_size", EXTRA, nullptr},
    {"set_max_size", EXTRA, nullptr},
    {"set_position", EXTRA, nullptr},
    {"set_focus", EXTRA, nullptr},
    {"set_fullscreen", EXTRA, nullptr},
    {"set_resizable", EXTRA, nullptr},
    {"set_decorations", EXTRA, nullptr},
    {"set_always_on_top", EXTRA, nullptr},
    {"set_enabled", EXTRA, nullptr},
    {"set_icon", EXTRA, nullptr},
    {"start_dragging", EXTRA, nullptr},
    {"request_user_attention", EXTRA, nullptr},
};

}  // namespace

// Gives the group external linkage, while COMMANDS and the handlers stay private to this source
// file. The group refers to them through the table, which has static storage duration.
extern const CommandGroup WINDOW_GROUP;
const CommandGroup WINDOW_GROUP{"window", COMMANDS};

}  // namespace platform
