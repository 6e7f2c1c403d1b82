// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "menu_model.h"
#include "path_ops.h"
#include "platform/command_groups.h"
#include "platform/png.h"

namespace platform {
namespace {

// Checks four parts of the platform code by direct calls, with no fake app or window: the table of
// command groups, the lexical path functions, the accelerator parser and the PNG decoder. The
// tests share nothing but the constant PNG bytes, so they can run in any order. The first walks
// the groups and collects keys; the next two run tables of inputs against expected results, where
// accepted and refused input stand side by side. The last damages copies of a small good image and
// expects each copy to be refused.
TEST(CoreCommandGroups, RegisterInOrderWithUniqueNamesAndAHandlerForEveryDefaultCommand) {
  const std::vector<CommandGroup> groups = channel_command_groups();
  std::vector<std::string_view> order;
  for (const CommandGroup& group : groups) order.push_back(group.name);
  EXPECT_EQ(order,
            (std::vector<std::string_view>{"path", "event", "window", "webview", "app", "resources",
                                           "image", "menu", "tray", "channel-data"}));

  // A set drops duplicates while `count` does not, so equal totals at the end prove that no two
  // commands share a key.
  std::set<std::string> keys;
  std::size_t count = 0;
  for (const CommandGroup& group : groups) {
    // Tray is in the permission vocabulary only.
    EXPECT_EQ(handles_any(group), group.name != "tray") << group.name;
    for (const CommandEntry& command : group.commands) {
      // Posts name a command in the form `plugin:app|name`, so a `|` or `:` inside a name would
      // make the parts ambiguous.
      EXPECT_EQ(command.name.find_first_of("|: "), std::string_view::npos) << command.name;
      keys.insert(command_key(group.name, command.name));
      ++count;
      if (command.in_default_set && group.name != "tray") {
        EXPECT_NE(command.run, nullptr) << group.name << "|" << command.name;
      }
    }
  }
  EXPECT_EQ(keys.size(), count);
  EXPECT_EQ(count, 140U);  // the 139 names of the permission vocabulary and channel-data's fetch
}

TEST(PathOps, FollowTheUsualLexicalRules) {
  using namespace path_ops;
  struct Case {
    std::string got;
    std::string_view expected;
  };
  // Used by `resolve` alone. The relative parts start from it: `a` is undone by `..`, the empty
  // part adds nothing, and the result is `/work/dir/b`. The absolute parts ignore it and give
  // `/x/y`.
  const std::filesystem::path cwd = "/work/dir";
  const std::vector<std::string> parts_abs = {"/x", "y", "z/.."};
  const std::vector<std::string> parts_rel = {"a", "", "../b/"};
  const std::vector<std::string> join_parts = {"a", "b", "../c", ""};
  // Joins to `a/../../b`: the first `..` cancels `a`, the second has nothing left to cancel and
  // stays, giving `../b`.
  const std::vector<std::string> join_up = {"a", "../../b"};
  // A later part with a leading slash does not restart a joined path, so the result is `a/b` and
  // not `/b`.
  const std::vector<std::string> join_abs = {"a", "/b"};
  const std::vector<std::string> none = {};
  const Case cases[] = {
      {basename("/a/b/c.txt"), "c.txt"},
      {basename("/a/b/c.txt", ".txt"), "c"},
      {basename("/a/b/.txt", ".txt"), ".txt"},
      {basename("/a/b/"), "b"},
      {basename("/"), ""},
      {basename(""), ""},
      {dirname("/a/b/c.txt"), "/a/b"},
      {dirname("/a/b/"), "/a"},
      {dirname("/a"), "/"},
      {dirname("/"), "/"},
      {dirname("a"), "."},
      {dirname(""), "."},
      {extname("c.tar.gz"), ".gz"},
      {extname(".bashrc"), ""},
      {extname("a."), "."},
      {extname("dir.d/"), ".d"},
      {extname("noext"), ""},
      {normalize("/a//b/./c/.."), "/a/b"},
      {normalize("a/../../b"), "../b"},
      {normalize("/../a"), "/a"},
      {normalize("a/b/"), "a/b"},
      {normalize("./"), "."},
      {normalize(""), "."},
      {normalize("/"), "/"},
      {join(join_parts), "a/c"},
      {join(join_up), "../b"},
      {join(join_abs), "a/b"},
      {join(none), "."},
      {resolve(parts_abs, cwd), "/x/y"},
      {resolve(parts_rel, cwd), "/work/dir/b"},
      {resolve(none, cwd), "/work/dir"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
  EXPECT_TRUE(is_absolute("/a"));
  EXPECT_FALSE(is_absolute("a/b"));
  EXPECT_FALSE(is_absolute(""));
}

TEST(Accelerators, ParseModifiersAndOneKey) {
  namespace mods = accelerator_modifiers;
  struct Case {
    std::string_view text;
    std::uint8_t modifiers;
    std::string_view key;  // empty: refused
  };
  const Case cases[] = {
      {"Ctrl+Shift+K", mods::CTRL | mods::SHIFT, "K"},
      {"cmdorctrl+q", mods::CTRL, "Q"},
      {"Alt+PageDown", mods::ALT, "PageDown"},
      {"Super+Alt+F24", mods::SUPER | mods::ALT, "F24"},
      {"F11", 0, "F11"},
      {"Ctrl+-", mods::CTRL, "Minus"},
      {"Ctrl+Plus", mods::CTRL, "Plus"},
      {"Shift+7", mods::SHIFT, "7"},
      {"Ctrl+Return", mods::CTRL, "Enter"},
      {"", 0, ""},
      {"Ctrl+", 0, ""},
      {"Ctrl++", 0, ""},
      {"+K", 0, ""},
      {"Hyper+K", 0, ""},
      {"Ctrl+F25", 0, ""},
      {"Ctrl+F0", 0, ""},
      {"Ctrl+F01", 0, ""},
      {"Ctrl+KK", 0, ""},
      {"K+Ctrl", 0, ""},
  };
  // Keys come back in one spelling: `q` as `Q`, `-` as `Minus`, `Return` as `Enter`. Since `+`
  // separates the parts, the plus key must be written `Plus`, and `Ctrl++` is refused. `F24` is
  // accepted; `F0`, `F01` and `F25` are not.
  for (const Case& c : cases) {
    auto parsed = parse_accelerator(c.text);
    if (c.key.empty()) {
      EXPECT_FALSE(parsed) << c.text;
    } else {
      ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().description;
      EXPECT_EQ(*parsed, (Accelerator{c.modifiers, std::string(c.key)})) << c.text;
    }
  }
}

// A 2x1 PNG: a red pixel and a green one.
const std::vector<std::uint8_t> PNG = {
    137, 80, 78,  71,  13,  10,  26,  10, 0,   0,   0,   13,  73, 72,  68,  82, 0,   0,
    0,   2,  0,   0,   0,   1,   8,   6,  0,   0,   0,   244, 34, 127, 138, 0,  0,   0,
    14,  73, 68,  65,  84,  120, 156, 99, 248, 207, 192, 240, 31, 4,   1,   16, 248, 3,
    253, 78, 149, 193, 111, 0,   0,   0,  0,   73,  69,  78,  68, 174, 66,  96, 130};

TEST(DecodePng, GivesRgbaPixelsAndRefusesDamagedOrOversizedImages) {
  auto image = decode_png(PNG);
  ASSERT_TRUE(image) << image.error().description;
  EXPECT_EQ(*image, (RgbaImage{{255, 0, 0, 255, 0, 255, 0, 255}, 2, 1}));

  // The signature and header chunk fill 33 bytes and the next chunk's length and type 8 more, so
  // the cut falls 4 bytes into its 14 bytes of pixel data.
  std::vector<std::uint8_t> truncated(PNG.begin(), PNG.begin() + 45);
  EXPECT_FALSE(decode_png(truncated));
  EXPECT_FALSE(decode_png(std::vector<std::uint8_t>{'G', 'I', 'F', '8', '9', 'a'}));
  EXPECT_FALSE(decode_png({}));

  // A header that claims 65535 x 65535 pixels is refused before pixel memory is taken.
  std::vector<std::uint8_t> huge = PNG;
  // Width starts at byte 16 and height at byte 20, both big-endian, so 0, 0, 0xff, 0xff reads as
  // 65535. At 4 bytes a pixel that would need about 16 GiB.
  for (std::size_t at : {16U, 20U}) {
    huge[at] = 0;
    huge[at + 1] = 0;
    huge[at + 2] = 0xff;
    huge[at + 3] = 0xff;
  }
  // The header's checksum covers the size, so mend it.
  std::uint32_t crc = 0xffffffffU;
  // A PNG chunk's checksum covers its type and data but not its length: here 4 + 13 bytes, 12 to
  // 28.
  for (std::size_t i = 12; i < 29; ++i) {
    crc ^= huge[i];
    // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the polynomial
    // is mixed in just when the bit shifted out was 1.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320U & (0U - (crc & 1U)));
  }
  crc ^= 0xffffffffU;
  // Stored most significant byte first, by shifts of 24, 16, 8 and 0 into bytes 29 to 32.
  for (int i = 0; i < 4; ++i)
    huge[29 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  auto refused = decode_png(huge);
  ASSERT_FALSE(refused);
  // The wording matters: a refusal over the checksum or the short pixel data would not show that
  // the size check works.
  EXPECT_NE(refused.error().description.find("too large"), std::string::npos)
      << refused.error().description;
}

}  // namespace
}  // namespace platform
