// SPDX-License-Identifier: MIT
// The platform's core command groups and every command in them. A command's
// key on the invoke channel is "plugin:<group>|<command>". Commands marked
// default form the group's default permission set.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace platform {

struct CommandSpec {
  std::string_view name;
  bool in_default_set;
};

struct CommandGroupSpec {
  std::string_view name;
  std::span<const CommandSpec> commands;
};

inline constexpr std::string_view PLUGIN_PREFIX = "plugin:";

namespace command_groups {

inline constexpr bool DEFAULT = true;
inline constexpr bool EXTRA = false;

inline constexpr CommandSpec APP[] = {
    {"name", DEFAULT},
    {"version", DEFAULT},
    {"identifier", DEFAULT},
    {"platform_version", DEFAULT},
    {"bundle_type", DEFAULT},
    {"supports_multiple_windows", DEFAULT},
    {"register_listener", DEFAULT},
    {"remove_listener", DEFAULT},
    {"exit", EXTRA},
    {"hide", EXTRA},
    {"show", EXTRA},
    {"set_theme", EXTRA},
    {"list_data_stores", EXTRA},
    {"remove_data_store", EXTRA},
};

inline constexpr CommandSpec EVENT[] = {
    {"emit", DEFAULT},
    {"emit_to", DEFAULT},
    {"listen", DEFAULT},
    {"unlisten", DEFAULT},
};

inline constexpr CommandSpec IMAGE[] = {
    {"from_bytes", DEFAULT}, {"from_path", DEFAULT}, {"new_rgba", DEFAULT},
    {"rgba", DEFAULT},       {"size", DEFAULT},
};

inline constexpr CommandSpec MENU[] = {
    {"new", DEFAULT},
    {"create_default", DEFAULT},
    {"append", DEFAULT},
    {"prepend", DEFAULT},
    {"insert", DEFAULT},
    {"remove", DEFAULT},
    {"remove_at", DEFAULT},
    {"items", DEFAULT},
    {"get", DEFAULT},
    {"popup", DEFAULT},
    {"text", DEFAULT},
    {"set_text", DEFAULT},
    {"is_enabled", DEFAULT},
    {"set_enabled", DEFAULT},
    {"is_checked", DEFAULT},
    {"set_checked", DEFAULT},
    {"set_icon", DEFAULT},
    {"set_accelerator", DEFAULT},
    {"set_as_app_menu", DEFAULT},
    {"set_as_window_menu", DEFAULT},
    {"set_as_window_list_menu", DEFAULT},
    {"set_as_help_menu", DEFAULT},
};

inline constexpr CommandSpec PATH[] = {
    {"basename", DEFAULT},
    {"dirname", DEFAULT},
    {"extname", DEFAULT},
    {"is_absolute", DEFAULT},
    {"join", DEFAULT},
    {"normalize", DEFAULT},
    {"resolve", DEFAULT},
    {"resolve_directory", DEFAULT},
    {"resolve_sidecar", DEFAULT},
};

inline constexpr CommandSpec RESOURCES[] = {
    {"close", DEFAULT},
};

inline constexpr CommandSpec TRAY[] = {
    {"new", DEFAULT},
    {"get_by_id", DEFAULT},
    {"remove_by_id", DEFAULT},
    {"set_icon", DEFAULT},
    {"set_icon_as_template", DEFAULT},
    {"set_menu", DEFAULT},
    {"tooltip", DEFAULT},
    {"set_tooltip", DEFAULT},
    {"title", DEFAULT},
    {"set_title", DEFAULT},
    {"is_visible", DEFAULT},
    {"set_visible", DEFAULT},
    {"show_menu_on_left_click", DEFAULT},
    {"set_show_menu_on_left_click", DEFAULT},
    {"rect", DEFAULT},
    {"set_temp_dir_path", DEFAULT},
};

inline constexpr CommandSpec WEBVIEW[] = {
    {"list", DEFAULT},
    {"position", DEFAULT},
    {"size", DEFAULT},
    {"toggle_devtools", DEFAULT},
    {"create", EXTRA},
    {"create_window", EXTRA},
    {"close", EXTRA},
    {"set_position", EXTRA},
    {"set_size", EXTRA},
    {"set_focus", EXTRA},
    {"set_zoom", EXTRA},
    {"print", EXTRA},
    {"clear_browsing_data", EXTRA},
    {"reparent", EXTRA},
    {"show", EXTRA},
    {"hide", EXTRA},
};

inline constexpr CommandSpec WINDOW[] = {
    {"title", DEFAULT},
    {"inner_position", DEFAULT},
    {"outer_position", DEFAULT},
    {"inner_size", DEFAULT},
    {"outer_size", DEFAULT},
    {"scale_factor", DEFAULT},
    {"theme", DEFAULT},
    {"is_focused", DEFAULT},
    {"is_maximized", DEFAULT},
    {"is_minimized", DEFAULT},
    {"is_fullscreen", DEFAULT},
    {"is_visible", DEFAULT},
    {"is_resizable", DEFAULT},
    {"is_maximizable", DEFAULT},
    {"is_minimizable", DEFAULT},
    {"is_decorated", DEFAULT},
    {"is_closable", DEFAULT},
    {"is_enabled", DEFAULT},
    {"is_always_on_top", DEFAULT},
    {"list", DEFAULT},
    {"current_monitor", DEFAULT},
    {"primary_monitor", DEFAULT},
    {"available_monitors", DEFAULT},
    {"monitor_from_point", DEFAULT},
    {"cursor_position", DEFAULT},
    {"activity_name", DEFAULT},
    {"scene_identifier", DEFAULT},
    {"toggle_maximize", DEFAULT},
    {"create", EXTRA},
    {"close", EXTRA},
    {"destroy", EXTRA},
    {"hide", EXTRA},
    {"show", EXTRA},
    {"maximize", EXTRA},
    {"unmaximize", EXTRA},
    {"minimize", EXTRA},
    {"unminimize", EXTRA},
    {"center", EXTRA},
    {"set_title", EXTRA},
    {"set_size", EXTRA},
    {"set_min_size", EXTRA},
    {"set_max_size", EXTRA},
    {"set_position", EXTRA},
    {"set_focus", EXTRA},
    {"set_fullscreen", EXTRA},
    {"set_resizable", EXTRA},
    {"set_decorations", EXTRA},
    {"set_always_on_top", EXTRA},
    {"set_enabled", EXTRA},
    {"set_icon", EXTRA},
    {"start_dragging", EXTRA},
    {"request_user_attention", EXTRA},
};

}  // namespace command_groups

// Every core group, tray included; which of them a platform registers a
// handler for is its own choice.
inline constexpr CommandGroupSpec CORE_COMMAND_GROUPS[] = {
    {"app", command_groups::APP},       {"event", command_groups::EVENT},
    {"image", command_groups::IMAGE},   {"menu", command_groups::MENU},
    {"path", command_groups::PATH},     {"resources", command_groups::RESOURCES},
    {"tray", command_groups::TRAY},     {"webview", command_groups::WEBVIEW},
    {"window", command_groups::WINDOW},
};

// The group spec named `name`, or nullptr.
const CommandGroupSpec* find_core_group(std::string_view name);

// "plugin:<group>|<command>"
std::string command_key(std::string_view group, std::string_view command);

}  // namespace platform
