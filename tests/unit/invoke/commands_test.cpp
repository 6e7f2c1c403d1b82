// SPDX-License-Identifier: MIT
#include "platform/commands.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace platform {
namespace {

// Checks the lookups on small constant tables that mix commands with and without a handler. The
// lookups return pointers into the tables, so results are compared by address; this handler just
// has to be non-null.
CommandResult handler(CommandCall&) { return nlohmann::json(nullptr); }

constexpr CommandEntry WINDOW[] = {{"title", true, handler}, {"set_icon", false, nullptr}};
constexpr CommandEntry TRAY[] = {{"new", true, nullptr}};
constexpr CommandGroup GROUPS[] = {{"window", WINDOW}, {"tray", TRAY}};

TEST(CommandTables, FindGroupsAndCommandsByName) {
  EXPECT_EQ(find_group(GROUPS, "tray"), &GROUPS[1]);
  EXPECT_EQ(find_group(GROUPS, "channel-data"), nullptr);
  EXPECT_EQ(find_command(GROUPS, "window", "title"), &WINDOW[0]);
  // A command without a handler is still found.
  EXPECT_EQ(find_command(GROUPS, "window", "set_icon"), &WINDOW[1]);
  EXPECT_EQ(find_command(GROUPS, "window", "new"), nullptr);
  EXPECT_EQ(find_command(GROUPS, "gone", "title"), nullptr);
  EXPECT_TRUE(handles_any(GROUPS[0]));
  // The group's one command has a null handler.
  EXPECT_FALSE(handles_any(GROUPS[1]));
  EXPECT_EQ(command_key("window", "title"), "plugin:window|title");
}

}  // namespace
}  // namespace platform
