// SPDX-License-Identifier: MIT
#include "engine_profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/invoke_channel.h"

namespace platform::win32 {
namespace {

TEST(EngineProfile, EnvironmentOptions) {
  EXPECT_EQ(BROWSER_ARGUMENTS,
            "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
            "--autoplay-policy=no-user-gesture-required");
  EXPECT_EQ(TARGET_BROWSER_VERSION, "145.0.3800.47");
}

TEST(EngineProfile, SettingsOfEveryWebView) {
  const EngineSettings& s = ENGINE_SETTINGS;
  // Off: what would show the browser around the page.
  EXPECT_FALSE(s.status_bar);
  EXPECT_FALSE(s.dev_tools);
  EXPECT_FALSE(s.zoom_control);
  EXPECT_FALSE(s.pinch_zoom);
  EXPECT_FALSE(s.swipe_navigation);
  EXPECT_FALSE(s.external_drop);
  // On.
  EXPECT_TRUE(s.scripts);
  EXPECT_TRUE(s.default_context_menus);
  EXPECT_TRUE(s.general_autofill);
  EXPECT_TRUE(s.non_client_region_support);
  EXPECT_TRUE(s.web_messages);
}

TEST(EngineProfile, FramesLoadAnyWebPageButHandNothingToAnotherProgram) {
  struct Case {
    std::string_view uri;
    bool allowed;
  };
  const Case cases[] = {
      {"https://elsewhere.example/page", true},
      {"https://127.0.0.1:8443/", true},
      {"http://app.localhost/index.html", true},
      {"about:blank", true},
      {"data:text/html,<p>x</p>", true},
      {"blob:https://elsewhere.example/1234", true},
      {"mailto:someone@example.com", false},
      {"tel:+15550100", false},
      {"ms-settings:privacy", false},
      {"zoommtg://join?x=1", false},
      {"file:///C:/Windows/notepad.exe", false},
      {"not a url", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(frame_may_load(c.uri), c.allowed) << c.uri;
}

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
