// SPDX-License-Identifier: MIT
#include "engine_profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/invoke_channel.h"

namespace platform::win32 {
namespace {

TEST(EngineProfile, Utf8LengthStopsAtTheLimit) {
  struct Case {
    std::u16string text;
    std::size_t limit;
    std::optional<std::size_t> length;
  };
  const Case cases[] = {
      {u"", 0, 0},
      {u"abc", 3, 3},
      {u"abcd", 3, std::nullopt},
      {u"\u00e9", 2, 2},             // two bytes
      {u"\u00e9", 1, std::nullopt},  // within the limit in units, not in bytes
      {u"\u6b63\u5728", 6, 6},       // three bytes each
      {u"\u6b63\u5728", 5, std::nullopt},
      {u"\U0001F600", 4, 4},  // a surrogate pair is four bytes
      {u"\U0001F600", 3, std::nullopt},
      {std::u16string(1, char16_t{0xD800}), 3, 3},  // a lone surrogate becomes U+FFFD
      {std::u16string(1, char16_t{0xDC00}) + u"a", 4, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_length_within(c.text, c.limit), c.length) << c.text.size() << "/" << c.limit;
  }
  // The channel's own limit, counted in bytes after conversion.
  const std::u16string at_limit(MAX_INVOKE_MESSAGE_BYTES / 2, u'\u00e9');
  EXPECT_EQ(utf8_length_within(at_limit, MAX_INVOKE_MESSAGE_BYTES), MAX_INVOKE_MESSAGE_BYTES);
  EXPECT_EQ(utf8_length_within(at_limit + u"a", MAX_INVOKE_MESSAGE_BYTES), std::nullopt);
}

TEST(EngineProfile, MainFrameScriptsGuardThemselves) {
  const std::string wrapped = main_frame_only("var seen = 1;");
  EXPECT_EQ(wrapped, "if (window === window.top) {\nvar seen = 1;\n}\n");
  // A trailing line comment in the source cannot swallow the closing brace.
  EXPECT_EQ(main_frame_only("x(); // done"), "if (window === window.top) {\nx(); // done\n}\n");
}

TEST(EngineProfile, ResponseHeadersAndReason) {
  const std::vector<HttpHeader> headers = {
      {"Access-Control-Allow-Origin", "https://tavora.example"}, {"Content-Type", "text/html"}};
  EXPECT_EQ(response_headers(headers),
            "Access-Control-Allow-Origin: https://tavora.example\r\nContent-Type: text/html");
  EXPECT_EQ(response_headers({}), "");
  EXPECT_EQ(reason_phrase(200), "OK");
  EXPECT_EQ(reason_phrase(500), "Internal Server Error");
}

}  // namespace
}  // namespace platform::win32
