// SPDX-License-Identifier: MIT
#include "platform/web_policy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

namespace platform {
namespace {

using std::chrono::seconds;

constexpr std::string_view TOP = "https://work.example.com/desk";

TEST(DownloadGate, WithoutAGestureOnlyTheTopDocumentMayAsk) {
  struct Case {
    const char* what;
    DownloadFacts facts;
    bool asks;
  };
  const Case cases[] = {
      {"the user clicked", {"https://files.example/a.pdf", TOP, true, "iframe"}, true},
      {"the top frame's own navigation",
       {"https://files.example/a.pdf", TOP, false, "document"},
       true},
      {"an address of the top document's origin",
       {"https://work.example.com/x.zip", TOP, false, std::nullopt},
       true},
      {"a blob the top document made",
       {"blob:https://work.example.com/5f0c", TOP, false, std::nullopt},
       true},
      {"a frame's nested frame, same-origin to the frame",
       {"https://evil.example/a.bin", TOP, false, "iframe"},
       false},
      {"a frame's fetch of its own host",
       {"https://evil.example/a.bin", TOP, false, "empty"},
       false},
      {"a blob of another origin",
       {"blob:https://evil.example/5f0c", TOP, false, std::nullopt},
       false},
      {"a data: address", {"data:application/octet-stream,AAAA", TOP, false, std::nullopt}, false},
      {"another port of the top host",
       {"https://work.example.com:8443/x", TOP, false, std::nullopt},
       false},
      {"no document yet", {"https://work.example.com/x", "", false, std::nullopt}, false},
  };
  for (const Case& c : cases) {
    DownloadGate gate;
    DownloadFacts facts = c.facts;
    facts.top_document_trusted = !facts.top_document_url.empty();
    const DownloadDecision decision = gate.request(facts);
    EXPECT_EQ(decision == DownloadDecision::Ask, c.asks) << c.what;
    EXPECT_EQ(gate.dialog_open(), c.asks) << c.what;
    EXPECT_EQ(gate.refused(), c.asks ? 0U : 1U) << c.what;
  }
}

TEST(DownloadGate, AnUntrustedTopDocumentNeedsAGestureEvenForItsOwnFiles) {
  // A frame's blob that became the top document: its own blob, its own navigation.
  constexpr std::string_view FOREIGN_TOP = "blob:https://evil.example/8d2e";
  for (const DownloadFacts& facts : {
           DownloadFacts{"blob:https://evil.example/5f0c", FOREIGN_TOP, false, std::nullopt},
           DownloadFacts{"https://evil.example/a.bin", FOREIGN_TOP, false, "document"},
       }) {
    DownloadGate gate;
    EXPECT_EQ(gate.request(facts), DownloadDecision::RefuseNoGesture) << facts.url;
  }
  DownloadGate gate;
  EXPECT_EQ(gate.request({"blob:https://evil.example/5f0c", FOREIGN_TOP, true, std::nullopt}),
            DownloadDecision::Ask)
      << "the user clicked";
}

TEST(MayAskForUnknownFrame, EveryKindButTheClipboardWhichAFrameAsksForItself) {
  for (const char* capability :
       {"notifications", "geolocation", "microphone", "camera", "screen"}) {
    EXPECT_TRUE(may_ask_for_unknown_frame(capability)) << capability;
  }
  EXPECT_FALSE(may_ask_for_unknown_frame("clipboard"));
}

TEST(TrustAddress, TheHttpsOriginOfTheDocumentNeverItsAddress) {
  struct Case {
    std::string_view document;
    std::optional<std::string> address;
  };
  const Case cases[] = {
      {"https://work.example.com/desk?x=1#y", "https://work.example.com/"},
      {"https://user:pw@work.example.com/desk", "https://work.example.com/"},
      {"https://work.example.com:8443/", "https://work.example.com:8443/"},
      {"HTTPS://Work.Example.COM:443/", "https://work.example.com/"},
      {"blob:https://work.example.com/5f0c", "https://work.example.com/"},
      {"blob:https://evil.example/5f0c", "https://evil.example/"},
      {"http://work.example.com/", std::nullopt},
      {"http://app.localhost/index.html", std::nullopt},
      {"app://localhost/index.html", std::nullopt},
      {"data:text/html,<p>work.example.com</p>", std::nullopt},
      {"about:blank", std::nullopt},
      {"blob:null/5f0c", std::nullopt},
      {"file:///home/user/work.example.com.html", std::nullopt},
      {"not a url", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(trust_address(c.document), c.address) << c.document;
}

TEST(DownloadGate, OneSaveDialogAtATimeTheRestInTurn) {
  const DownloadFacts clicked{"https://files.example/a.pdf", TOP, true, std::nullopt};
  const DownloadFacts frame_flood{"https://evil.example/a.bin", TOP, false, "iframe"};
  // One click that starts three: the first asks, two wait and are asked in
  // the order they came; one that went before its turn is skipped.
  DownloadGate gate(DownloadGate::QUEUE_LIMIT);
  ASSERT_EQ(gate.request(clicked, 1), DownloadDecision::Ask);
  EXPECT_EQ(gate.request(clicked, 2), DownloadDecision::Queue);
  EXPECT_EQ(gate.request(frame_flood, 9), DownloadDecision::RefuseNoGesture)
      << "waiting for a turn is no way around the gesture rule";
  EXPECT_EQ(gate.request(clicked, 3), DownloadDecision::Queue);
  EXPECT_EQ(gate.request(clicked, 4), DownloadDecision::Queue);
  gate.forget(3);
  EXPECT_EQ(gate.dialog_closed(), std::optional<DownloadId>(2));
  EXPECT_TRUE(gate.dialog_open()) << "the next one's dialog";
  EXPECT_EQ(gate.dialog_closed(), std::optional<DownloadId>(4));
  EXPECT_EQ(gate.dialog_closed(), std::nullopt);
  EXPECT_FALSE(gate.dialog_open());
  EXPECT_EQ(gate.request(clicked, 5), DownloadDecision::Ask);
  EXPECT_EQ(gate.refused(), 1U);

  // A page cannot pile up questions without end.
  DownloadGate bounded(DownloadGate::QUEUE_LIMIT);
  ASSERT_EQ(bounded.request(clicked, 0), DownloadDecision::Ask);
  for (DownloadId id = 1; id <= DownloadGate::QUEUE_LIMIT; ++id)
    EXPECT_EQ(bounded.request(clicked, id), DownloadDecision::Queue) << id;
  EXPECT_EQ(bounded.request(clicked, 99), DownloadDecision::RefuseDialogOpen);
  EXPECT_EQ(bounded.queued(), DownloadGate::QUEUE_LIMIT);
  EXPECT_EQ(bounded.refused(), 1U);

  // A gate that keeps no queue refuses while its dialog is open.
  DownloadGate single;
  ASSERT_EQ(single.request(clicked), DownloadDecision::Ask);
  EXPECT_EQ(single.request(clicked), DownloadDecision::RefuseDialogOpen);
  EXPECT_EQ(single.dialog_closed(), std::nullopt);
  EXPECT_EQ(single.request(clicked), DownloadDecision::Ask);
}

TEST(HangWatch, AsksAfterFifteenSecondsAndGoesWhenThePageAnswers) {
  const HangWatch::Clock::time_point t0{};
  HangWatch watch(HangReports::OnChange);
  EXPECT_FALSE(watch.next_check());
  EXPECT_EQ(watch.unresponsive(t0), HangWatch::Action::None);
  EXPECT_EQ(watch.next_check(), t0 + HangWatch::PATIENCE);
  EXPECT_EQ(watch.check(t0 + seconds{14}), HangWatch::Action::None);
  EXPECT_EQ(watch.check(t0 + seconds{15}), HangWatch::Action::Ask);
  EXPECT_EQ(watch.check(t0 + seconds{16}), HangWatch::Action::None);  // asked once
  EXPECT_EQ(watch.responsive(), HangWatch::Action::Dismiss);
  EXPECT_FALSE(watch.asking());
  // A page that answers before the patience runs out is never put to the user.
  EXPECT_EQ(watch.unresponsive(t0 + seconds{20}), HangWatch::Action::None);
  EXPECT_EQ(watch.responsive(), HangWatch::Action::None);
  EXPECT_EQ(watch.check(t0 + seconds{40}), HangWatch::Action::None);
}

TEST(HangWatch, WaitAsksAgainAfterAnotherFifteenSeconds) {
  const HangWatch::Clock::time_point t0{};
  HangWatch watch(HangReports::OnChange);
  watch.unresponsive(t0);
  ASSERT_EQ(watch.check(t0 + seconds{15}), HangWatch::Action::Ask);
  watch.keep_waiting(t0 + seconds{20});
  EXPECT_EQ(watch.check(t0 + seconds{34}), HangWatch::Action::None);
  EXPECT_EQ(watch.check(t0 + seconds{35}), HangWatch::Action::Ask);
  watch.reloading();
  EXPECT_FALSE(watch.next_check());
  EXPECT_EQ(watch.check(t0 + seconds{60}), HangWatch::Action::None);
}

TEST(HangWatch, RepeatedReportsAskOnceAndTheirSilenceMeansTheAnswerCame) {
  const HangWatch::Clock::time_point t0{};
  HangWatch watch(HangReports::Repeated);
  std::vector<HangWatch::Action> actions;
  // A report every five seconds while the page is busy, as the runtime sends them.
  for (int s = 0; s <= 30; s += 5) actions.push_back(watch.unresponsive(t0 + seconds{s}));
  EXPECT_EQ(actions, (std::vector<HangWatch::Action>{
                         HangWatch::Action::None, HangWatch::Action::None, HangWatch::Action::None,
                         HangWatch::Action::Ask, HangWatch::Action::None, HangWatch::Action::None,
                         HangWatch::Action::None}));
  EXPECT_EQ(watch.next_check(), t0 + seconds{30} + HangWatch::REPORT_SILENCE);
  EXPECT_EQ(watch.check(t0 + seconds{39}), HangWatch::Action::None);
  EXPECT_EQ(watch.check(t0 + seconds{40}), HangWatch::Action::Dismiss);
  // A single report, long after, starts a new wait of its own.
  EXPECT_EQ(watch.unresponsive(t0 + seconds{100}), HangWatch::Action::None);
  EXPECT_EQ(watch.check(t0 + seconds{110}), HangWatch::Action::None);
  EXPECT_FALSE(watch.asking());
}

}  // namespace
}  // namespace platform
