// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "navigation/hosts.h"
#include "navigation/navigation.h"

namespace {

using tavora::ALLOWED_HOSTS;

// The rule as the engine is given it: https to exactly ALLOWED_HOSTS, and
// every URL of ALLOWED_SCHEMES.
bool allowed_as_data(const platform::url::Url& url) {
  // A listed scheme is enough by itself: the host is not looked at, so such a URL passes even
  // without one.
  if (std::ranges::find(tavora::ALLOWED_SCHEMES, url.scheme()) != tavora::ALLOWED_SCHEMES.end()) {
    return true;
  }
  // The host must equal an entry in full, so an unlisted subdomain is refused; hostname() leaves
  // out the port, which therefore plays no part.
  return url.scheme() == "https" && url.has_host() &&
         std::ranges::find(ALLOWED_HOSTS, url.hostname()) != ALLOWED_HOSTS.end();
}

TEST(AllowNavigation, CaseTable) {
  std::ifstream file(NAVIGATION_CASES);
  ASSERT_TRUE(file) << NAVIGATION_CASES;
  for (const auto& test : nlohmann::json::parse(file)) {
    const std::string input = test.at("url");
    const std::string rule = test.at("rule");
    SCOPED_TRACE(testing::Message()
                 << testing::PrintToString(input) << " " << test.value("note", ""));
    const auto url = platform::url::parse(input);
    if (rule == "unparsable") {
      // The streamed href() is evaluated only when the expectation fails, which is just when there
      // is a URL to read.
      EXPECT_FALSE(url.has_value()) << url->href();
      continue;
    }
    // A failed assertion leaves the whole test, so the cases after this one do not run.
    ASSERT_TRUE(url.has_value()) << url.error().description;
    if (test.contains("href")) {
      EXPECT_EQ(url->href(), test.at("href").get<std::string>());
    }
    const tavora::NavigationDecision decision = tavora::decide_navigation(*url);
    EXPECT_EQ(tavora::rule_name(decision.rule), rule);
    EXPECT_EQ(decision.allowed, test.at("allowed").get<bool>());
    EXPECT_EQ(tavora::allow_navigation(*url), decision.allowed);
    // The decision is checked against the lists too, so a change to only one of them shows up
    // here.
    EXPECT_EQ(allowed_as_data(*url), decision.allowed);
  }
}

TEST(AllowNavigation, EmptyUrlIsRefused) {
  // A value that never went through the parser has no scheme at all.
  EXPECT_FALSE(tavora::allow_navigation(platform::url::Url()));
}

TEST(AllowedHosts, FollowTheHomeDomain) {
  const std::string home = tavora::build::HOME_DOMAIN;
  EXPECT_EQ(ALLOWED_HOSTS[0], home);
  EXPECT_EQ(ALLOWED_HOSTS[1], "www." + home);
  EXPECT_EQ(ALLOWED_HOSTS[2], tavora::build::MEDIA_HOST);
  EXPECT_EQ(ALLOWED_HOSTS[3], "img." + home);
}

TEST(CloudUrl, ParsesToTheFirstAllowedHostWithRootPath) {
  EXPECT_EQ(tavora::CLOUD_URL, "https://" + std::string(tavora::build::HOME_DOMAIN));
  // The byte just past the view must be a terminator, so that data() also works as a C string.
  EXPECT_EQ(tavora::CLOUD_URL.data()[tavora::CLOUD_URL.size()], '\0');
  const auto url = platform::url::parse(tavora::CLOUD_URL);
  ASSERT_TRUE(url.has_value()) << url.error().description;
  // An https URL with no path serialises with "/", hence the one extra character.
  EXPECT_EQ(url->href(), std::string(tavora::CLOUD_URL) + "/");
  EXPECT_EQ(url->hostname(), ALLOWED_HOSTS[0]);
  EXPECT_TRUE(tavora::allow_navigation(*url));
}

}  // namespace
