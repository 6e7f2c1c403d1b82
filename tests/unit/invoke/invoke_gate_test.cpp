// SPDX-License-Identifier: MIT
#include "platform/invoke_gate.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "platform/invoke_key.h"

namespace platform {
namespace {

// Checks `gate_invoke`, which decides from a command name, window labels and page origin whether a
// call is dispatched or refused and with what text, and then the keys that pages must present. The
// gate consults the permission table first for prefixed names and looks for a handler in `GROUPS`
// afterwards, so the refusal text tells which step stopped a call. Some table entries grant
// commands nobody handles, to reach that second step.
constexpr std::string_view KEY = "0123456789abcdefghij";
const PageOrigin LOCAL{OriginClass::Local, ""};
const PageOrigin CLOUD{OriginClass::Remote, "https://tavora.ai/"};

CommandResult title(CommandCall&) { return nlohmann::json("title"); }
// A separate function from `title`, so comparing a `Dispatch` also shows that the right handler
// was picked.
CommandResult fetch(CommandCall&) { return nlohmann::json("fetch"); }

// `set_icon` is listed without a handler. In a group that has other handlers this reads as a
// missing command.
constexpr CommandEntry WINDOW[] = {{"title", true, title},
                                   {"set_title", false, title},
                                   {"close", false, title},
                                   {"set_icon", false, nullptr}};
// The group's one command has no handler, and the gate then reports the whole plugin as missing,
// just as for the unregistered `gone`.
constexpr CommandEntry TRAY[] = {{"new", true, nullptr}};
constexpr CommandEntry CHANNEL[] = {{CHANNEL_DATA_COMMAND, false, fetch}};
// What a platform without a tray handler registers.
constexpr CommandGroup GROUPS[] = {
    {"window", WINDOW}, {"tray", TRAY}, {CHANNEL_DATA_GROUP, CHANNEL}};

// Grants each key to local pages in window "main", with no webview labels and no scope.
PagePermissionTable table_for_main(std::initializer_list<std::string_view> keys) {
  PagePermissionTable table;
  for (std::string_view key : keys) {
    table.allowed[std::string(key)] = {{EntryOrigin::local(), {"main"}, {}, std::nullopt}};
  }
  return table;
}

struct GateCase {
  std::string_view command;
  std::string_view window;
  PageOrigin page;
  GateOutcome outcome;
};

TEST(InvokeGate, AnswersEachKindOfCallAsThePermissionTableSays) {
  const PagePermissionTable table =
      table_for_main({"plugin:window|title", "plugin:tray|new", "plugin:window|no_such_command",
                      "plugin:window|set_icon", "plugin:gone|x"});

  // The prefix is matched exactly: "plugin:" goes through the table and is not allowed, while
  // "Plugin:window|title" counts as an unprefixed name and is not found. The channel data fetch is
  // dispatched for any window and a remote page with no table entry, but another command of that
  // group still needs one.
  const GateCase cases[] = {
      {"plugin:window|title", "main", LOCAL, Dispatch{"window", "title", title}},
      {"plugin:window|title", "main", CLOUD,
       Refuse{"Command plugin:window|title not allowed by ACL"}},
      {"plugin:window|title", "other", LOCAL,
       Refuse{"Command plugin:window|title not allowed by ACL"}},
      {"plugin:window|set_title", "main", LOCAL,
       Refuse{"Command plugin:window|set_title not allowed by ACL"}},
      {"plugin:window|close", "main", LOCAL,
       Refuse{"Command plugin:window|close not allowed by ACL"}},
      {"plugin:tray|new", "main", LOCAL, Refuse{"plugin tray not found"}},
      {"plugin:gone|x", "main", LOCAL, Refuse{"plugin gone not found"}},
      {"plugin:window|no_such_command", "main", LOCAL,
       Refuse{"Command plugin:window|no_such_command not found"}},
      {"plugin:window|set_icon", "main", LOCAL, Refuse{"Command plugin:window|set_icon not found"}},
      {"greet", "main", LOCAL, Refuse{"Command greet not found"}},
      {"greet", "main", CLOUD, Refuse{"Command greet not found"}},
      {"", "main", CLOUD, Refuse{"Command  not found"}},
      {"plugin:", "main", LOCAL, Refuse{"Command plugin: not allowed by ACL"}},
      {"Plugin:window|title", "main", LOCAL, Refuse{"Command Plugin:window|title not found"}},
      {CHANNEL_DATA_COMMAND_KEY, "any", CLOUD, Dispatch{"channel-data", "fetch", fetch}},
      {"plugin:channel-data|other", "main", LOCAL,
       Refuse{"Command plugin:channel-data|other not allowed by ACL"}},
  };
  for (const GateCase& c : cases) {
    // The same label serves as window and webview, so these cases do not tell the two apart.
    InvokeMessage message{c.command, c.window, c.window, c.page};
    EXPECT_EQ(gate_invoke(message, table, GROUPS), c.outcome) << c.command << " " << c.window;
  }
}

TEST(InvokeGate, CheckingOwnCommandsPutsUnprefixedNamesThroughTheTable) {
  PagePermissionTable table = table_for_main({"greet"});
  // With this set, unprefixed names need a grant too. Without it, "greet" from a remote page is
  // reported as not found, as in the test above.
  table.checks_own_commands = true;

  auto outcome = [&](std::string_view command, const PageOrigin& page) {
    return gate_invoke({command, "main", "main", page}, table, GROUPS);
  };
  // The grant lets "greet" past the table, and the lookup then fails because no group handles it.
  // The other two stop at the table.
  EXPECT_EQ(outcome("greet", LOCAL), GateOutcome{Refuse{"Command greet not found"}});
  EXPECT_EQ(outcome("greet", CLOUD), GateOutcome{Refuse{"Command greet not allowed by ACL"}});
  EXPECT_EQ(outcome("other", LOCAL), GateOutcome{Refuse{"Command other not allowed by ACL"}});
}

TEST(InvokeKeys, CompareWholeKeys) {
  EXPECT_TRUE(invoke_keys_equal("abc", "abc"));
  EXPECT_TRUE(invoke_keys_equal("", ""));
  EXPECT_FALSE(invoke_keys_equal("abd", "abc"));
  EXPECT_FALSE(invoke_keys_equal("ab", "abc"));
  // The explicit length keeps the NUL in the view. A comparison that stopped at the first NUL
  // would take these two for equal.
  EXPECT_FALSE(invoke_keys_equal(std::string_view("abc\0", 4), "abc"));
  EXPECT_FALSE(invoke_keys_equal("", "abc"));
  EXPECT_FALSE(invoke_keys_equal("abc", ""));
}

TEST(InvokeKeys, EncodeSixteenBytesAsTwentyScriptSafeCharacters) {
  // The Z85 reference vector, twice.
  const std::uint8_t bytes[INVOKE_KEY_BYTES] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B,
                                                0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(encode_invoke_key(bytes), "HelloWorldHelloWorld");
  const std::uint8_t all_ones[INVOKE_KEY_BYTES] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // Each four bytes become five base-85 digits. 0xFFFFFFFF gives 82, 23, 54, 12 and 0, written
  // `%nSc0`, and the four groups make 20 characters.
  EXPECT_EQ(encode_invoke_key(all_ones), "%nSc0%nSc0%nSc0%nSc0");

  std::set<std::string> keys;
  for (int i = 0; i < 8; ++i) {
    auto key = make_invoke_key();
    ASSERT_TRUE(key) << key.error().description;
    EXPECT_EQ(key->size(), INVOKE_KEY_LENGTH);
    // These characters could end or alter a quoted script string or break its line, so a key
    // without them can be placed in one unescaped.
    EXPECT_EQ(key->find_first_of("\"'\\`\r\n "), std::string::npos) << *key;
    keys.insert(*key);
  }
  // The set drops duplicates, so eight entries mean that no key was repeated.
  EXPECT_EQ(keys.size(), 8U);
}

}  // namespace
}  // namespace platform
