// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <set>

#include "platform/app_local.h"
#include "platform/command_groups.h"
#include "platform/invoke_gate.h"
#include "support/parsed_url.h"
#include "tavora/shell_config.h"

namespace tavora {
namespace {

using platform::testing::parsed;

TEST(Grant, IsEachGroupsDefaultSetForLocalPagesInTheMainWindow) {
  const platform::PagePermissionTable table = shell_permissions();
  EXPECT_TRUE(table.denied.empty());
  EXPECT_FALSE(table.checks_own_commands);

  // Every core group's default set; a group is granted whole or not at all.
  std::set<std::string> expected_keys;
  for (const platform::CommandGroup& group : platform::core_command_groups()) {
    for (const platform::CommandEntry& command : group.commands) {
      if (command.in_default_set) {
        expected_keys.insert(platform::command_key(group.name, command.name));
      }
    }
  }
  std::set<std::string> keys;
  const platform::PermissionEntry expected{platform::EntryOrigin::local(), {"main"}, {}, {}};
  for (const auto& [key, entries] : table.allowed) {
    keys.insert(key);
    EXPECT_EQ(entries, std::vector{expected}) << key;
  }
  EXPECT_EQ(keys, expected_keys);
}

// The call as the gate hands it to the group's handler.
platform::Dispatch dispatch(std::string_view group, std::string_view command) {
  const platform::CommandEntry* entry =
      platform::find_command(platform::core_command_groups(), group, command);
  return {std::string(group), std::string(command), entry == nullptr ? nullptr : entry->run};
}

TEST(Grant, AnswersPagesAsTheShellPromises) {
  const platform::PagePermissionTable table = shell_permissions();
  const std::vector<platform::CommandGroup> groups = platform::channel_command_groups();

  struct Case {
    std::string_view page_url;
    const platform::AppLocalOrigin& local_origin;
    std::string_view window;
    std::string_view command;
    platform::GateOutcome outcome;
  };
  using platform::Refuse;
  const auto& LINUX = platform::LINUX_APP_LOCAL_ORIGIN;
  const auto& WINDOWS = platform::WINDOWS_APP_LOCAL_ORIGIN;
  const Case cases[] = {
      // The cloud workbench is granted nothing.
      {"https://tavora.ai/", LINUX, "main", "plugin:window|title",
       Refuse{"Command plugin:window|title not allowed by ACL"}},
      {"https://tavora.ai/", WINDOWS, "main", "plugin:app|version",
       Refuse{"Command plugin:app|version not allowed by ACL"}},
      {"about:blank", LINUX, "main", "plugin:event|emit",
       Refuse{"Command plugin:event|emit not allowed by ACL"}},
      // The connecting page in the main window.
      {"app://localhost/", LINUX, "main", "plugin:window|title", dispatch("window", "title")},
      {"http://app.localhost/index.html", WINDOWS, "main", "plugin:app|name",
       dispatch("app", "name")},
      {"app://localhost/", LINUX, "main", "plugin:app|version", dispatch("app", "version")},
      {"app://localhost/", LINUX, "main", "plugin:window|toggle_maximize",
       dispatch("window", "toggle_maximize")},
      {"app://localhost/", LINUX, "main", "plugin:window|close",
       Refuse{"Command plugin:window|close not allowed by ACL"}},
      {"app://localhost/", LINUX, "main", "plugin:window|set_title",
       Refuse{"Command plugin:window|set_title not allowed by ACL"}},
      {"app://localhost/", LINUX, "main", "plugin:webview|create_window",
       Refuse{"Command plugin:webview|create_window not allowed by ACL"}},
      {"app://localhost/", LINUX, "main", "plugin:app|exit",
       Refuse{"Command plugin:app|exit not allowed by ACL"}},
      {"app://localhost/", LINUX, "main", "plugin:tray|new", Refuse{"plugin tray not found"}},
      {"app://localhost/", LINUX, "main", "greet", Refuse{"Command greet not found"}},
      // Other windows, however alike their labels.
      {"app://localhost/", LINUX, "Main", "plugin:window|title",
       Refuse{"Command plugin:window|title not allowed by ACL"}},
      {"app://localhost/", LINUX, "main2", "plugin:window|title",
       Refuse{"Command plugin:window|title not allowed by ACL"}},
      {"app://localhost/", LINUX, "settings", "plugin:tray|new",
       Refuse{"Command plugin:tray|new not allowed by ACL"}},
  };
  for (const Case& c : cases) {
    platform::InvokeMessage message{c.command, c.window, c.window,
                                    platform::classify_origin(parsed(c.page_url), c.local_origin)};
    EXPECT_EQ(platform::gate_invoke(message, table, groups), c.outcome)
        << c.page_url << " " << c.window << " " << c.command;
  }
}

TEST(Grant, ADeniedLocalEntryWouldRefuseAPermittedKeyInEveryWindow) {
  platform::PagePermissionTable table = shell_permissions();
  table.denied["plugin:window|title"] = {{platform::EntryOrigin::local(), {"other"}, {}, {}}};
  const platform::PageOrigin local{platform::OriginClass::Local, ""};
  EXPECT_FALSE(platform::resolve_access(table, "plugin:window|title", "main", "main", local));
  EXPECT_TRUE(platform::resolve_access(table, "plugin:window|theme", "main", "main", local));
}

}  // namespace
}  // namespace tavora
