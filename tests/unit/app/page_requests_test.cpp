// SPDX-License-Identifier: MIT
#include "platform/page_requests.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = NotificationLimiter::Clock;

constexpr std::string_view HOME = "https://work.example.com/";
constexpr std::string_view SERVER = "https://work.example.com";

// The main frame loads HOME's sign-in page, which challenges.
CredentialsChallenge main_frame(std::uint64_t load, std::string_view shown = HOME,
                                std::string_view target = "https://work.example.com/desk") {
  CredentialsChallenge c;
  c.server = SERVER;
  c.main_frame_waiting = true;
  c.target = target;
  c.target_trusted = true;
  c.load = load;
  c.shown_document = shown;
  return c;
}

TEST(CredentialsGate, OnlyTheMainFramesOwnTrustedDocumentAsks) {
  struct Case {
    const char* what;
    CredentialsChallenge challenge;
    CredentialsDecision decision;
  };
  CredentialsChallenge proxy;
  proxy.for_proxy = true;
  CredentialsChallenge sub_resource = main_frame(1);
  sub_resource.main_frame_waiting = false;  // a frame's image once the page has loaded
  CredentialsChallenge other_host = main_frame(1);
  other_host.server = "https://frames.example.net";  // a frame's image while the page loads
  CredentialsChallenge other_port = main_frame(1);
  other_port.server = "https://work.example.com:8443";
  CredentialsChallenge plain_http = main_frame(1, HOME, "http://work.example.com/desk");
  plain_http.server = "http://work.example.com";
  CredentialsChallenge untrusted = main_frame(1);
  untrusted.target_trusted = false;
  CredentialsChallenge no_server = main_frame(1);
  no_server.server = "";
  const Case cases[] = {
      {"the main frame's document", main_frame(1), CredentialsDecision::Ask},
      {"the first document, nothing shown yet", main_frame(1, ""), CredentialsDecision::Ask},
      {"a port given as the default one", main_frame(1, HOME, "https://work.example.com:443/desk"),
       CredentialsDecision::Ask},
      {"the user's proxy", proxy, CredentialsDecision::EngineDefault},
      {"no main-frame load waits", sub_resource, CredentialsDecision::Refuse},
      {"another host than the load's", other_host, CredentialsDecision::Refuse},
      {"another port of the load's host", other_port, CredentialsDecision::Refuse},
      {"plain http", plain_http, CredentialsDecision::Refuse},
      {"a target the rule does not trust", untrusted, CredentialsDecision::Refuse},
      {"a server the engine does not name", no_server, CredentialsDecision::Refuse},
  };
  for (const Case& c : cases) {
    CredentialsGate gate;
    EXPECT_EQ(gate.challenge(c.challenge), c.decision) << c.what;
    EXPECT_EQ(gate.dialog_open(), c.decision == CredentialsDecision::Ask) << c.what;
    EXPECT_EQ(gate.refused(), c.decision == CredentialsDecision::Refuse ? 1u : 0u) << c.what;
  }
}

TEST(CredentialsGate, OneDialogAtATimeAndOnePerLoad) {
  CredentialsGate gate;
  ASSERT_EQ(gate.challenge(main_frame(1)), CredentialsDecision::Ask);
  EXPECT_EQ(gate.challenge(main_frame(2)), CredentialsDecision::Refuse) << "while one is open";
  gate.answered(CredentialsAnswer::Given);
  EXPECT_FALSE(gate.dialog_open());
  // A frame's request of the same host, met while the same load still waits.
  EXPECT_EQ(gate.challenge(main_frame(1)), CredentialsDecision::Refuse);
  CredentialsChallenge retry = main_frame(1);
  retry.retry = true;
  EXPECT_EQ(gate.challenge(retry), CredentialsDecision::Ask) << "the server refused them";
  gate.answered(CredentialsAnswer::Withdrawn);
  EXPECT_EQ(gate.challenge(main_frame(3)), CredentialsDecision::Ask) << "the engine gave up";
  EXPECT_EQ(gate.refused(), 2u);
}

TEST(CredentialsGate, AfterACancelTheSameDocumentDoesNotAskAgain) {
  constexpr std::string_view APP = "https://work.example.com/app";
  constexpr std::string_view SIGN_IN = "https://work.example.com/sign-in";
  CredentialsGate gate;
  ASSERT_EQ(gate.challenge(main_frame(1, APP, SIGN_IN)), CredentialsDecision::Ask);
  gate.answered(CredentialsAnswer::Cancelled);

  struct Step {
    const char* what;
    CredentialsChallenge challenge;
    CredentialsDecision decision;
  };
  const Step steps[] = {
      // The cancelled load failed, and the page tries again.
      {"the document that asked", main_frame(2, APP, SIGN_IN), CredentialsDecision::Refuse},
      // It showed the server's answer, which reloads itself, then goes on elsewhere.
      {"what the cancelled load became", main_frame(3, SIGN_IN, SIGN_IN),
       CredentialsDecision::Refuse},
      {"what a refused load became", main_frame(4, SIGN_IN, "https://work.example.com/again"),
       CredentialsDecision::Refuse},
      {"... and what that one's becomes", main_frame(5, "https://work.example.com/again", SIGN_IN),
       CredentialsDecision::Refuse},
      {"a document of another address", main_frame(6, "https://work.example.com/home", SIGN_IN),
       CredentialsDecision::Ask},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(gate.challenge(step.challenge), step.decision) << step.what;
  }
  gate.answered(CredentialsAnswer::Given);
  EXPECT_EQ(gate.challenge(main_frame(7, SIGN_IN, SIGN_IN)), CredentialsDecision::Ask)
      << "a document that was refused asks again once another has asked";
}

TEST(CredentialsGate, AnAnswerWithoutADialogChangesNothing) {
  CredentialsGate gate;
  gate.answered(CredentialsAnswer::Cancelled);
  EXPECT_EQ(gate.challenge(main_frame(1)), CredentialsDecision::Ask);
}

TEST(CredentialsQuestion, NamesTheServerAndQuotesItsWords) {
  struct Case {
    std::string_view host;
    std::uint16_t port;
    std::string_view realm;
    std::string text;
    std::string detail;
  };
  const std::string long_realm = "\u00e9" + std::string(200, 'x');
  const Case cases[] = {
      {"work.example.com", 443, "", "work.example.com asks you to sign in", ""},
      {"work.example.com", 8443, "Staff", "work.example.com:8443 asks you to sign in",
       "The site says: \u201cStaff\u201d"},
      // Cut at MAX_REALM bytes, never inside a character: 158 x after the two-byte é.
      {"a.example", 443, long_realm, "a.example asks you to sign in",
       "The site says: \u201c\u00e9" + std::string(158, 'x') + "\u201d"},
      {"a.example", 443, "\u00e9\u00e9", "a.example asks you to sign in",
       "The site says: \u201c\u00e9\u00e9\u201d"},
  };
  for (const Case& c : cases) {
    const CredentialsQuestion question = credentials_question(c.host, c.port, c.realm);
    EXPECT_EQ(question.text, c.text) << c.realm;
    EXPECT_EQ(question.detail, c.detail) << c.realm;
  }
  // A cut inside a character backs up to its start: 53 of 80 three-byte ones remain.
  std::string wide;
  for (int i = 0; i < 80; ++i) wide += "\u20ac";
  const std::string detail = credentials_question("a.example", 443, wide).detail;
  EXPECT_EQ(detail.size(), std::string("The site says: \u201c\u201d").size() + 53 * 3);
}

TEST(NotificationLimiter, ABurstThenOneEveryIntervalPerOrigin) {
  NotificationLimiter limiter;
  const Clock::time_point t0{seconds(1000)};
  constexpr std::string_view A = "https://work.example.com";
  constexpr std::string_view B = "https://www.example.com";

  struct Step {
    const char* what;
    std::string_view origin;
    Clock::duration at;
    bool admitted;
  };
  const Step steps[] = {
      {"1st of the burst", A, {}, true},
      {"2nd", A, {}, true},
      {"3rd", A, {}, true},
      {"4th", A, milliseconds(1), true},
      {"5th", A, milliseconds(2), true},
      {"over the burst", A, milliseconds(3), false},
      {"another origin has its own", B, milliseconds(4), true},
      {"less than an interval later", A, NotificationLimiter::INTERVAL - milliseconds(1), false},
      {"an interval after the burst", A, NotificationLimiter::INTERVAL, true},
      {"at once again", A, NotificationLimiter::INTERVAL, false},
      {"two intervals after", A, 2 * NotificationLimiter::INTERVAL, true},
      {"a clock that goes back", A, milliseconds(0), false},
      // Quiet long enough to have the whole burst again, and not more.
      {"after a quiet spell", A, seconds(60), true},
      {"2nd", A, seconds(60), true},
      {"3rd", A, seconds(60), true},
      {"4th", A, seconds(60), true},
      {"5th", A, seconds(60), true},
      {"over the new burst", A, seconds(60), false},
  };
  std::uint64_t dropped = 0;
  for (const Step& step : steps) {
    EXPECT_EQ(limiter.admit(step.origin, t0 + step.at), step.admitted) << step.what;
    if (!step.admitted) ++dropped;
  }
  EXPECT_EQ(limiter.dropped(), dropped);
}

TEST(NotificationLimiter, AFloodGetsTheBurstAndTheSlowRate) {
  NotificationLimiter limiter;
  const Clock::time_point t0{seconds(1000)};
  int admitted = 0;
  // A notification every millisecond for ten seconds.
  for (int ms = 0; ms < 10'000; ++ms) {
    admitted += limiter.admit("https://work.example.com", t0 + milliseconds(ms)) ? 1 : 0;
  }
  EXPECT_EQ(admitted, NotificationLimiter::BURST + 4);  // at 2, 4, 6 and 8 s
  EXPECT_EQ(limiter.dropped(), 10'000u - admitted);
}

TEST(NotificationLimiter, KeepsABoundedNumberOfOrigins) {
  NotificationLimiter limiter;
  const Clock::time_point t0{seconds(1000)};
  auto origin = [](std::size_t i) { return "https://o" + std::to_string(i) + ".example"; };
  for (std::size_t i = 0; i < NotificationLimiter::MAX_ORIGINS; ++i) {
    ASSERT_TRUE(limiter.admit(origin(i), t0)) << i;
  }
  EXPECT_FALSE(limiter.admit("https://new.example", t0)) << "none has recovered yet";
  EXPECT_TRUE(limiter.admit(origin(0), t0)) << "a known one keeps its burst";
  // Each kept origin used one notification of its burst: whole again an interval on.
  EXPECT_TRUE(limiter.admit("https://new.example", t0 + NotificationLimiter::INTERVAL));
  EXPECT_EQ(limiter.dropped(), 1u);
}

TEST(EscapeNotificationMarkup, MarkupShowsAsWritten) {
  struct Case {
    std::string_view text;
    std::string_view escaped;
  };
  const Case cases[] = {
      {"All green", "All green"},
      {"", ""},
      {"Open <a href=\"https://evil.example/\">this</a>",
       "Open &lt;a href=\"https://evil.example/\"&gt;this&lt;/a&gt;"},
      {"Tom & Jerry's <b>", "Tom &amp; Jerry's &lt;b&gt;"},
      {"&amp; stays text", "&amp;amp; stays text"},
      {"caf\u00e9 \u2192 <i>", "caf\u00e9 \u2192 &lt;i&gt;"},
  };
  for (const Case& c : cases) EXPECT_EQ(escape_notification_markup(c.text), c.escaped) << c.text;
}

}  // namespace
}  // namespace platform
