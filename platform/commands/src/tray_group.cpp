// SPDX-License-Identifier: MIT
// The tray group: its commands are part of the permission vocabulary (the
// shell grants its default set), but this platform has no tray, so none has a
// handler and a call to it is answered as a missing plugin.
#include "platform/commands.h"

namespace platform {
namespace {

using command_groups::DEFAULT;

constexpr CommandEntry COMMANDS[] = {
    {"new", DEFAULT, nullptr},
    {"get_by_id", DEFAULT, nullptr},
    {"remove_by_id", DEFAULT, nullptr},
    {"set_icon", DEFAULT, nullptr},
    {"set_icon_as_template", DEFAULT, nullptr},
    {"set_menu", DEFAULT, nullptr},
    {"tooltip", DEFAULT, nullptr},
    {"set_tooltip", DEFAULT, nullptr},
    {"title", DEFAULT, nullptr},
    {"set_title", DEFAULT, nullptr},
    {"is_visible", DEFAULT, nullptr},
    {"set_visible", DEFAULT, nullptr},
    {"show_menu_on_left_click", DEFAULT, nullptr},
    {"set_show_menu_on_left_click", DEFAULT, nullptr},
    {"rect", DEFAULT, nullptr},
    {"set_temp_dir_path", DEFAULT, nullptr},
};

}  // namespace

extern const CommandGroup TRAY_GROUP;
const CommandGroup TRAY_GROUP{"tray", COMMANDS};

}  // namespace platform
