// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>

#include "platform/embedded_content.h"

namespace embed_test {
// Compares content built into the program with the files it came from. The functions declared here
// supply the embedded side: a set of entries under keys, one file's raw bytes, and an empty span.
// The tests read the other side at run time from EMBED_FIXTURE_DIR and EMBED_BINARY_FILE, so those
// files must still be in place, unchanged.
platform::EmbeddedContent fixture();
std::span<const std::uint8_t> binary();
std::span<const std::uint8_t> empty();
}  // namespace embed_test

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Nested folders, an empty file, and a name with a space and a non-ASCII
// letter: keys are "/" plus the relative path, sorted.
TEST(EmbedContentTool, EmbedsEveryFileUnderItsRelativePath) {
  const platform::EmbeddedContent content = embed_test::fixture();
  const std::vector<std::string_view> expected_keys = {"/dir/app.js", "/dir/sub/empty.txt",
                                                       "/index.html", "/odd name \xC3\xBC.txt"};
  std::vector<std::string_view> keys;
  for (const platform::EmbeddedEntry& entry : content.entries()) keys.push_back(entry.key);
  EXPECT_EQ(keys, expected_keys);

  const std::filesystem::path folder = EMBED_FIXTURE_DIR;
  for (std::string_view key : expected_keys) {
    // Without substr(1) the key would be an absolute path, and joining it with "/" would discard
    // the fixture folder instead of extending it.
    const std::string on_disk = read_file(folder / std::filesystem::path(key.substr(1)));
    EXPECT_EQ(content.get(key), on_disk) << key;
  }
  EXPECT_EQ(content.get("/dir/sub/empty.txt"), "");
  EXPECT_EQ(content.get("/dir"), std::nullopt);
  EXPECT_EQ(content.get("/dir/"), std::nullopt);
}

TEST(EmbedContentTool, EmbedsOneFilesBytesAsTheyAre) {
  const std::span<const std::uint8_t> binary = embed_test::binary();
  const std::string on_disk = read_file(EMBED_BINARY_FILE);
  // read_file gives an empty string for a file it can't open, so a wrong path stops here.
  ASSERT_FALSE(on_disk.empty());
  EXPECT_EQ(std::string(binary.begin(), binary.end()), on_disk);
  EXPECT_TRUE(embed_test::empty().empty());
}

}  // namespace
