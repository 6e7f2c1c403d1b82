// SPDX-License-Identifier: MIT
#include "platform/commands.h"

#include <gtest/gtest.h>

#include <set>

namespace platform {
namespace {

TEST(CoreCommands, NamesAreUniqueAndFormKeys) {
  std::set<std::string> keys;
  std::size_t count = 0;
  for (const CommandGroupSpec& group : CORE_COMMAND_GROUPS) {
    EXPECT_EQ(find_core_group(group.name), &group);
    for (const CommandSpec& command : group.commands) {
      EXPECT_EQ(command.name.find_first_of("|: "), std::string_view::npos) << command.name;
      keys.insert(command_key(group.name, command.name));
      ++count;
    }
  }
  EXPECT_EQ(keys.size(), count);
  EXPECT_TRUE(keys.contains("plugin:window|title"));
  EXPECT_EQ(find_core_group("channel-data"), nullptr);
}

}  // namespace
}  // namespace platform
