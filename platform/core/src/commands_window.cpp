// SPDX-License-Identifier: MIT
// The window group: queries of a window's geometry and state, the windows
// and monitors, and the few changes the platform offers.
#include "app_state.h"
#include "command_host.h"

namespace platform {

namespace {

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

json to_json(const std::optional<Monitor>& monitor) {
  return monitor ? to_json(*monitor) : json(nullptr);
}

// Answers one of the window's properties, for the window the call names.
template <auto QUERY>
CommandResult query(CommandCall& call) {
  auto window = target_window(call);
  if (!window) return std::unexpected(window.error());
  return json(QUERY(backend::window_state(*(*window)->native)));
}

using State = const WindowState&;

CommandResult list(CommandCall& call) {
  json labels = json::array();
  for (const auto& [label, window] : call.app.windows) labels.push_back(label);
  return labels;
}

CommandResult current_monitor(CommandCall& call) {
  auto window = target_window(call);
  if (!window) return std::unexpected(window.error());
  return to_json(backend::monitor_of(*(*window)->native));
}

CommandResult primary_monitor(CommandCall&) {
  for (const Monitor& monitor : backend::monitors()) {
    if (monitor.primary) return to_json(monitor);
  }
  return nullptr;
}

CommandResult available_monitors(CommandCall&) {
  json list = json::array();
  for (const Monitor& monitor : backend::monitors()) list.push_back(to_json(monitor));
  return list;
}

CommandResult monitor_from_point(CommandCall& call) {
  auto x = args::number(call.payload, "x");
  if (!x) return std::unexpected(x.error());
  auto y = args::number(call.payload, "y");
  if (!y) return std::unexpected(y.error());
  for (const Monitor& monitor : backend::monitors()) {
    const double left = static_cast<double>(monitor.position.x);
    const double top = static_cast<double>(monitor.position.y);
    if (*x >= left && *x < left + static_cast<double>(monitor.size.width) && *y >= top &&
        *y < top + static_cast<double>(monitor.size.height)) {
      return to_json(monitor);
    }
  }
  return nullptr;
}

CommandResult cursor_position(CommandCall&) {
  auto position = backend::cursor_position();
  if (!position) return fail("there is no pointer");
  return to_json(*position);
}

CommandResult activity_name(CommandCall&) {
  return fail("the activity name is only available on mobile systems");
}

CommandResult scene_identifier(CommandCall&) {
  return fail("the scene identifier is only available on mobile systems");
}

CommandResult toggle_maximize(CommandCall& call) {
  auto window = target_window(call);
  if (!window) return std::unexpected(window.error());
  backend::toggle_maximize(*(*window)->native);
  return nullptr;
}

CommandResult close(CommandCall& call) {
  auto window = target_window(call);
  if (!window) return std::unexpected(window.error());
  backend::close_window(*(*window)->native);
  return nullptr;
}

CommandResult set_title(CommandCall& call) {
  auto title = args::string(call.payload, "title");
  if (!title) return std::unexpected(title.error());
  auto window = target_window(call);
  if (!window) return std::unexpected(window.error());
  backend::set_window_title(*(*window)->native, *title);
  return nullptr;
}

constexpr HandlerEntry HANDLERS[] = {
    {"title", query<[](State s) { return json(s.title); }>},
    {"inner_position", query<[](State s) { return json(to_json(s.inner_position)); }>},
    {"outer_position", query<[](State s) { return json(to_json(s.outer_position)); }>},
    {"inner_size", query<[](State s) { return json(to_json(s.inner_size)); }>},
    {"outer_size", query<[](State s) { return json(to_json(s.outer_size)); }>},
    {"scale_factor", query<[](State s) { return json(s.scale_factor); }>},
    {"theme", query<[](State s) { return json(s.theme == Theme::Dark ? "dark" : "light"); }>},
    {"is_focused", query<[](State s) { return json(s.focused); }>},
    {"is_maximized", query<[](State s) { return json(s.maximized); }>},
    {"is_minimized", query<[](State s) { return json(s.minimized); }>},
    {"is_fullscreen", query<[](State s) { return json(s.fullscreen); }>},
    {"is_visible", query<[](State s) { return json(s.visible); }>},
    {"is_resizable", query<[](State s) { return json(s.resizable); }>},
    {"is_maximizable", query<[](State s) { return json(s.maximizable); }>},
    {"is_minimizable", query<[](State s) { return json(s.minimizable); }>},
    {"is_decorated", query<[](State s) { return json(s.decorated); }>},
    {"is_closable", query<[](State s) { return json(s.closable); }>},
    {"is_enabled", query<[](State s) { return json(s.enabled); }>},
    {"is_always_on_top", query<[](State s) { return json(s.always_on_top); }>},
    {"list", list},
    {"current_monitor", current_monitor},
    {"primary_monitor", primary_monitor},
    {"available_monitors", available_monitors},
    {"monitor_from_point", monitor_from_point},
    {"cursor_position", cursor_position},
    {"activity_name", activity_name},
    {"scene_identifier", scene_identifier},
    {"toggle_maximize", toggle_maximize},
    {"close", close},
    {"set_title", set_title},
};

}  // namespace

std::span<const HandlerEntry> window_handlers() { return HANDLERS; }

}  // namespace platform
