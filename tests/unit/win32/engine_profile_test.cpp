// SPDX-License-Identifier: MIT
#include "engine_profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::win32 {
namespace {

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
