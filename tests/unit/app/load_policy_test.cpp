// SPDX-License-Identifier: MIT
#include "platform/load_policy.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/web_policy.h"

namespace platform {
namespace {

struct FrameCase {
  std::string url;
  bool loads;
};

// The table the backends' frame cases read too.
std::vector<FrameCase> frame_cases() {
  std::ifstream file(FRAME_CASES);
  EXPECT_TRUE(file) << FRAME_CASES;
  std::vector<FrameCase> cases;
  for (const auto& entry : nlohmann::json::parse(file)) {
    if (!entry.is_object()) continue;
    std::string url = entry.at("url");
    if (const auto at = url.find("{home}"); at != std::string::npos)
      url.replace(at, 6, "home.test");
    cases.push_back({url, entry.at("loads")});
  }
  EXPECT_FALSE(cases.empty());
  return cases;
}

TEST(FrameMayLoad, PagesOfAnyHostButNothingForOtherPrograms) {
  for (const AppLocalOrigin* local : {&LINUX_APP_LOCAL_ORIGIN, &WINDOWS_APP_LOCAL_ORIGIN}) {
    for (const FrameCase& c : frame_cases())
      EXPECT_EQ(frame_may_load(c.url, *local), c.loads) << c.url;
  }
  // The app-local scheme is a document the engine shows from us.
  EXPECT_TRUE(frame_may_load("app://localhost/index.html", LINUX_APP_LOCAL_ORIGIN));
}

TEST(DecideLoad, AFrameLoadsWhatFramesMayWhateverTheNavigationRuleSays) {
  for (const FrameCase& c : frame_cases()) {
    for (const bool allowed : {false, true}) {
      const LoadFacts facts{.target = c.url, .frame = LoadFrame::Sub, .target_allowed = allowed};
      EXPECT_EQ(decide_load(facts, LINUX_APP_LOCAL_ORIGIN),
                c.loads ? LoadDecision::Load : LoadDecision::Refuse)
          << c.url;
    }
  }
}

TEST(DecideLoad, TheMainFrameAndLoadsOfAnUnknownFrame) {
  constexpr std::string_view PAGE = "https://elsewhere.example/page";
  constexpr std::string_view MAIL = "mailto:someone@example.com";
  struct Case {
    const char* what;
    LoadFacts facts;
    LoadDecision decision;
  };
  const Case cases[] = {
      {"main frame, allowed",
       {.target = PAGE, .frame = LoadFrame::Main, .target_allowed = true},
       LoadDecision::Load},
      {"main frame, refused, even with a later response check",
       {.target = PAGE, .frame = LoadFrame::Main, .decided_again_at_response = true},
       LoadDecision::Refuse},
      {"unknown frame, allowed", {.target = PAGE, .target_allowed = true}, LoadDecision::Load},
      {"unknown frame, refused, told apart at the response",
       {.target = PAGE, .decided_again_at_response = true},
       LoadDecision::AtResponse},
      {"unknown frame, refused, and nothing asks again", {.target = PAGE}, LoadDecision::Refuse},
      {"unknown frame to another program, whatever comes later",
       {.target = MAIL, .decided_again_at_response = true},
       LoadDecision::Refuse},
      {"no document yet: only the main frame can navigate",
       {.target = PAGE, .has_document = false, .decided_again_at_response = true},
       LoadDecision::Refuse},
      {"a redirect of a document is the main frame's",
       {.target = PAGE,
        .redirect = true,
        .fetch_dest = "Document",
        .decided_again_at_response = true},
       LoadDecision::Refuse},
      {"a redirect of a frame's document is not known to be the main frame's",
       {.target = PAGE,
        .redirect = true,
        .fetch_dest = "iframe",
        .decided_again_at_response = true},
       LoadDecision::AtResponse},
      {"a document's own navigation (not a redirect) may be a frame's",
       {.target = PAGE, .fetch_dest = "document", .decided_again_at_response = true},
       LoadDecision::AtResponse},
      {"the response tells: a frame",
       {.target = PAGE, .frame = LoadFrame::Sub},
       LoadDecision::Load},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decide_load(c.facts, LINUX_APP_LOCAL_ORIGIN), c.decision) << c.what;
  }
}

}  // namespace
}  // namespace platform
