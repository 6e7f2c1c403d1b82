// SPDX-License-Identifier: MIT
#include "platform/app_local.h"

#include <gtest/gtest.h>

#include "brotli_fixture.h"
#include "support/parsed_url.h"

namespace platform {
namespace {

using testing::ContentFixture;

constexpr std::string_view PAGE = "<!doctype html>\r\n<p>connecting</p>\r\n";
constexpr std::string_view CLOUD_START = "https://tavora.ai/";

using testing::parsed;

class AppLocal : public ::testing::Test {
 protected:
  AppLocal() {
    fixture_.add("/index.html", PAGE);
    fixture_.add("/app.js", "run()");
    content_ = fixture_.content();
  }

  AppLocalResponse respond(std::string_view request_url,
                           std::string_view start_url = CLOUD_START) const {
    return respond_app_local(content_, config_, parsed(request_url), parsed(start_url));
  }

  ContentFixture fixture_;
  EmbeddedContent content_;
  ShellConfig config_;
};

std::vector<HttpHeader> headers(std::string_view type, std::string_view origin) {
  return {{"Content-Type", std::string(type)},
          {"Access-Control-Allow-Origin", std::string(origin)}};
}

TEST_F(AppLocal, AnswersEveryPathFromTheTableWithItsOwnHeadersOnly) {
  struct Case {
    std::string_view request;
    std::string_view body;
    std::string_view type;
  };
  const Case cases[] = {
      {"app://localhost", PAGE, "text/html"},
      {"app://localhost/", PAGE, "text/html"},
      {"app://localhost/index.html", PAGE, "text/html"},
      {"app://localhost/index.html?x#y", PAGE, "text/html"},
      {"app://localhost/index.html#y?x", PAGE, "text/html"},
      {"app://localhost/?x=/app.js", PAGE, "text/html"},
      {"app://localhost/dir/", PAGE, "text/html"},
      {"app://localhost/missing", PAGE, "text/html"},
      {"app://localhost/INDEX.HTML", PAGE, "text/html"},
      {"app://localhost/missing.png", PAGE, "image/png"},  // type follows the requested path
      {"app://localhost/LOGO.PNG", PAGE, "image/png"},
      {"app://localhost/data.bin", PAGE, "application/octet-stream"},
      {"app://localhost/app.js", "run()", "text/javascript"},
      {"app://localhost/app.js?v=2#top", "run()", "text/javascript"},
      {"app://localhost/%61pp.js", "run()", "text/javascript"},
      {"app://localhost/app%2Ejs", "run()", "text/javascript"},
      {"http://app.localhost/app.js", "run()", "text/javascript"},
      {"http://app.localhost/", PAGE, "text/html"},
      // Dot segments, escaped or not, and special URLs' backslashes are
      // resolved by the parser, as the engine resolves them.
      {"app://localhost/dir/../app.js", "run()", "text/javascript"},
      {"app://localhost/%2e/app.js", "run()", "text/javascript"},
      {"app://localhost/%2E%2E/app.js", "run()", "text/javascript"},
      {"http://app.localhost\\dir\\..\\app.js", "run()", "text/javascript"},
      {"app://user:pw@localhost:8080/app.js", "run()", "text/javascript"},
  };
  for (const Case& c : cases) {
    AppLocalResponse response = respond(c.request);
    EXPECT_EQ(response.status, 200) << c.request;
    EXPECT_EQ(response.body, c.body) << c.request;
    EXPECT_EQ(response.headers, headers(c.type, "https://tavora.ai")) << c.request;
  }
}

// Bad escapes are kept as text; decoded dots or slashes only ever name a key
// of the table, so nothing outside it is reached.
TEST_F(AppLocal, MalformedOrHostilePercentEncodingFallsBackToThePage) {
  for (std::string_view request :
       {"app://localhost/%", "app://localhost/%%", "app://localhost/%4", "app://localhost/%zz",
        "app://localhost/%g1.js", "app://localhost/%2e%2e/%2e%2e/etc/passwd",
        "app://localhost/..%2f..%2fetc%2fpasswd", "app://localhost/index.html%00",
        "app://localhost/%C3%28", "app://localhost/%FF%FE", "app://localhost/%2F%2Findex.html",
        "app://localhost/%"}) {
    AppLocalResponse response = respond(request);
    EXPECT_EQ(response.status, 200) << request;
    EXPECT_EQ(response.body, PAGE) << request;
    ASSERT_EQ(response.headers.size(), 2U) << request;
  }
  // "%2" followed by the end, and "%" before a valid escape.
  EXPECT_EQ(respond("app://localhost/app.js%2").body, PAGE);
  EXPECT_EQ(respond("app://localhost/%%61pp.js").body, PAGE);
}

TEST_F(AppLocal, AllowedOriginIsTheStartUrlsOriginWithoutTrailingSlash) {
  struct Case {
    std::string_view start;
    std::string_view origin;
  };
  const Case cases[] = {
      {"https://tavora.ai/", "https://tavora.ai"},
      {"https://tavora.ai", "https://tavora.ai"},
      {"https://tavora.ai/workbench/?q=1#f", "https://tavora.ai"},
      {"https://tavora.ai:8443/", "https://tavora.ai:8443"},
      {"https://user:secret@tavora.ai/", "https://tavora.ai"},
      {"app://localhost/", "app://localhost"},
      {"http://app.localhost/index.html", "http://app.localhost"},
      {"about:blank", "null"},
      {"HTTPS://TAVORA.AI:443/", "https://tavora.ai"},
      {"https://tavora.ai.:8443", "https://tavora.ai.:8443"},
      {"https://user@tavora.ai@evil.test/", "https://evil.test"},
      {"https://xn--tavra-lua.ai/", "https://xn--tavra-lua.ai"},
      {"https://tav\xC3\xB6ra.ai/", "https://xn--tavra-lua.ai"},
      {"app://localhost:80/", "app://localhost:80"},
      {"blob:https://tavora.ai/0d8a", "null"},
      {"data:text/html,x", "null"},
      {"file:///index.html", "null"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(respond("app://localhost/", c.start).headers, headers("text/html", c.origin))
        << c.start;
  }
}

TEST_F(AppLocal, ABlockThatFailsToDecompressGivesA500NamingThePath) {
  ContentFixture broken;
  broken.add("/index.html", PAGE).resize(3);
  EmbeddedContent content = broken.content();

  for (auto [request, path] :
       {std::pair{"app://localhost/index.html?x", "/index.html"},
        std::pair{"app://localhost/missing", "/missing"}, std::pair{"app://localhost", "/"},
        std::pair{"app://localhost/a%20b", "/a b"}}) {
    AppLocalResponse response =
        respond_app_local(content, config_, parsed(request), parsed(CLOUD_START));
    EXPECT_EQ(response.status, 500) << request;
    EXPECT_EQ(response.body, std::string("asset not found: ") + path) << request;
    EXPECT_EQ(response.headers, headers("text/plain", "https://tavora.ai")) << request;
  }
}

TEST_F(AppLocal, ConfiguredPolicyAndExtraHeadersAreAdded) {
  config_.content_security_policy = "default-src 'self'";
  config_.extra_response_headers = std::vector<HttpHeader>{{"X-Frame-Options", "DENY"}};

  std::vector<HttpHeader> html = headers("text/html", "https://tavora.ai");
  html.push_back({"Content-Security-Policy", "default-src 'self'"});
  html.push_back({"X-Frame-Options", "DENY"});
  EXPECT_EQ(respond("app://localhost/").headers, html);

  std::vector<HttpHeader> script = headers("text/javascript", "https://tavora.ai");
  script.push_back({"X-Frame-Options", "DENY"});
  EXPECT_EQ(respond("app://localhost/app.js").headers, script);
}

TEST(AppLocalOrigins, DescribeEachBackendsOrigin) {
  EXPECT_EQ(LINUX_APP_LOCAL_ORIGIN.origin(), "app://localhost");
  EXPECT_EQ(LINUX_APP_LOCAL_ORIGIN.start_url(), "app://localhost/");
  EXPECT_EQ(WINDOWS_APP_LOCAL_ORIGIN.origin(), "http://app.localhost");
  EXPECT_EQ(WINDOWS_APP_LOCAL_ORIGIN.start_url(), "http://app.localhost/");
}

}  // namespace
}  // namespace platform
