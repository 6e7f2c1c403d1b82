// SPDX-License-Identifier: MIT
#include "platform/embedded_content.h"

#include <gtest/gtest.h>

#include "brotli_fixture.h"

namespace platform {
namespace {

using testing::ContentFixture;

// Checks lookup and decompression in EmbeddedContent. ContentFixture collects named files, and
// content() turns them into the object under test; a test that wants a damaged entry alters the
// block before that call. A lookup that fails for whatever reason gives nullopt, which stays
// distinct from the empty string of an empty file.
TEST(EmbeddedContent, LooksUpKeysExactly) {
  ContentFixture fixture;
  fixture.add("/index.html", "<p>page</p>");
  fixture.add("/css/site.css", "body{}");
  EmbeddedContent content = fixture.content();

  EXPECT_EQ(content.get("/index.html"), "<p>page</p>");
  EXPECT_EQ(content.get("/css/site.css"), "body{}");
  for (const char* other : {"index.html", "/Index.html", "/INDEX.HTML", "/index.html/",
                            "/index.htm", "//index.html", "/index.html ", "", "/"}) {
    EXPECT_EQ(content.get(other), std::nullopt) << other;
  }
  EXPECT_EQ(EmbeddedContent().get("/index.html"), std::nullopt);
}

TEST(EmbeddedContent, DecompressesEveryCallAndCopesWithLargeAndEmptyFiles) {
  ContentFixture fixture;
  std::string large;
  // Since 7919 % 26 is 15, the letters run a, p, e, t and so on, passing through all 26 before
  // they repeat.
  for (int i = 0; i < 100000; ++i) large += static_cast<char>('a' + (i * 7919) % 26);
  fixture.add("/large.txt", large);
  fixture.add("/empty", "");
  EmbeddedContent content = fixture.content();

  EXPECT_EQ(content.get("/large.txt"), large);
  EXPECT_EQ(content.get("/large.txt"), large);
  EXPECT_EQ(content.get("/empty"), "");
}

TEST(EmbeddedContent, DamagedBlocksYieldNothing) {
  ContentFixture fixture;
  // add returns a reference to the stored block, so pop_back cuts the last byte of the fixture's
  // own data.
  fixture.add("/truncated", "some text that compresses into a few bytes").pop_back();
  fixture.add("/garbage", "x").assign({0xFF, 0xFF, 0xFF, 0xFF});
  fixture.add("/empty-block", "text").clear();
  fixture.add("/fine", "text");
  EmbeddedContent content = fixture.content();

  EXPECT_EQ(content.get("/truncated"), std::nullopt);
  EXPECT_EQ(content.get("/garbage"), std::nullopt);
  EXPECT_EQ(content.get("/empty-block"), std::nullopt);
  EXPECT_EQ(content.get("/fine"), "text");
}

// The block holds 12 bytes, so the recorded sizes are one too few, one too many and zero.
TEST(EmbeddedContent, ABlockThatExpandsToAnotherSizeYieldsNothing) {
  auto block = testing::brotli_compress("twelve bytes");
  for (std::size_t recorded : {std::size_t{11}, std::size_t{13}, std::size_t{0}}) {
    EmbeddedEntry entry{"/f", block, recorded};
    EXPECT_EQ(EmbeddedContent({&entry, 1}).get("/f"), std::nullopt) << recorded;
  }
}

}  // namespace
}  // namespace platform
