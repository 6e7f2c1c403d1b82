// SPDX-License-Identifier: MIT
#include "platform/page_dialogs.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

const Clock::time_point T0{seconds(1000)};

TEST(PrintGate, APageOpensOneDialogAsTheTrustedTopDocumentOrOnAFreshGesture) {
  struct Case {
    const char* what;
    PrintFacts facts;
    std::optional<Clock::duration> gesture_ago;
    PrintDecision decision;
  };
  const PrintFacts frame{PrintAsker::Page, true};
  const Case cases[] = {
      {"a frame without a gesture", frame, std::nullopt, PrintDecision::RefuseNoGesture},
      {"a frame just after a click", frame, milliseconds(50), PrintDecision::Show},
      {"a frame as the gesture runs out", frame, PrintGate::GESTURE_LIFETIME, PrintDecision::Show},
      {"a frame after the gesture ran out", frame, PrintGate::GESTURE_LIFETIME + milliseconds(1),
       PrintDecision::RefuseNoGesture},
      {"a gesture from the future counts for nothing", frame, -seconds(1),
       PrintDecision::RefuseNoGesture},
      {"the trusted top document",
       {PrintAsker::TopDocument, true},
       std::nullopt,
       PrintDecision::Show},
      {"a top document that is not the service",
       {PrintAsker::TopDocument, false},
       std::nullopt,
       PrintDecision::RefuseNoGesture},
      {"... on a gesture", {PrintAsker::TopDocument, false}, seconds(1), PrintDecision::Show},
      {"the user's own print key", {PrintAsker::User, false}, std::nullopt, PrintDecision::Show},
  };
  for (const Case& c : cases) {
    PrintGate gate;
    if (c.gesture_ago) gate.user_gesture(T0 - *c.gesture_ago);
    EXPECT_EQ(gate.request(c.facts, T0), c.decision) << c.what;
    EXPECT_EQ(gate.dialog_open(), c.decision == PrintDecision::Show) << c.what;
    EXPECT_EQ(gate.refused(), c.decision == PrintDecision::Show ? 0u : 1u) << c.what;
  }
}

TEST(PrintGate, OneDialogAtATimeAndOneDialogPerGesture) {
  PrintGate gate;
  const PrintFacts frame{PrintAsker::Page, false};
  gate.user_gesture(T0);
  ASSERT_EQ(gate.request(frame, T0 + milliseconds(10)), PrintDecision::Show);
  // While it is open nobody gets another, the user included.
  EXPECT_EQ(gate.request(frame, T0 + milliseconds(20)), PrintDecision::RefuseDialogOpen);
  EXPECT_EQ(gate.request({PrintAsker::TopDocument, true}, T0), PrintDecision::RefuseDialogOpen);
  EXPECT_EQ(gate.request({PrintAsker::User, false}, T0), PrintDecision::RefuseDialogOpen);
  gate.dialog_closed();
  // The gesture went to the first dialog: a frame asking in a loop gets no second.
  EXPECT_EQ(gate.request(frame, T0 + milliseconds(30)), PrintDecision::RefuseNoGesture);
  EXPECT_FALSE(gate.dialog_open());
  EXPECT_EQ(gate.refused(), 4u);
  gate.user_gesture(T0 + seconds(5));
  EXPECT_EQ(gate.request(frame, T0 + seconds(5)), PrintDecision::Show);
}

TEST(ScriptDialogTitle, NamesTheAskingDocumentsOrigin) {
  struct Case {
    std::string_view url;
    std::optional<std::string> title;
  };
  const Case cases[] = {
      {"https://work.example.com/desk?q=1#x", "https://work.example.com says"},
      {"https://WORK.example.com:8443/", "https://work.example.com:8443 says"},
      {"https://work.example.com:443/", "https://work.example.com says"},
      {"blob:https://frames.example.net/5f0c", "https://frames.example.net says"},
      {"https://xn--bcher-kva.example/", "https://xn--bcher-kva.example says"},
      {"https://bücher.example/", "https://xn--bcher-kva.example says"},
      {"http://plain.example/", "http://plain.example says"},
      {"data:text/html,<script>alert(1)</script>", std::nullopt},
      {"about:blank", std::nullopt},
      {"blob:null/5f0c", std::nullopt},
      {"not a url", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(script_dialog_title(c.url), c.title) << c.url;
  }
}

constexpr std::string_view TOP = "https://work.example.com/desk";
const ScriptDialogFacts TRUSTED{TOP, true};

TEST(ScriptDialogGate, OnlyADocumentTheEngineNamesAndThatSpeaksForTheServiceAsks) {
  struct Case {
    const char* what;
    ScriptDialogFacts facts;
    ScriptDialogDecision decision;
  };
  const Case cases[] = {
      {"the trusted top document", TRUSTED, ScriptDialogDecision::Show},
      {"the engine cannot say who asks",
       {std::nullopt, true},
       ScriptDialogDecision::RefuseUnknownAsker},
      {"a document of another host",
       {"https://frames.example.net/ad", false},
       ScriptDialogDecision::RefuseUntrusted},
      {"a data: document", {"data:text/html,x", false}, ScriptDialogDecision::RefuseUntrusted},
  };
  for (const Case& c : cases) {
    ScriptDialogGate gate;
    EXPECT_EQ(gate.request(c.facts, T0), c.decision) << c.what;
    EXPECT_EQ(gate.dialog_open(), c.decision == ScriptDialogDecision::Show) << c.what;
  }
  ScriptDialogGate gate;
  ASSERT_EQ(gate.request(TRUSTED, T0), ScriptDialogDecision::Show);
  EXPECT_EQ(gate.request(TRUSTED, T0), ScriptDialogDecision::RefuseDialogOpen);
  EXPECT_EQ(gate.refused(), 1u);
}

// Each step asks `after` the previous step; a dialog shown is read for a
// second and closed.
struct Step {
  Clock::duration after;
  ScriptDialogDecision decision;
};

void run_steps(ScriptDialogGate& gate, Clock::time_point& now, std::initializer_list<Step> steps,
               const char* what) {
  int index = 0;
  for (const Step& step : steps) {
    now += step.after;
    EXPECT_EQ(gate.request(TRUSTED, now), step.decision) << what << ", step " << index;
    if (step.decision == ScriptDialogDecision::Show) {
      now += seconds(1);  // the user reads it
      gate.dialog_closed(now);
    }
    ++index;
  }
}

TEST(ScriptDialogGate, BackToBackDialogsStopAfterTheLimitUntilTheDocumentChanges) {
  using D = ScriptDialogDecision;
  constexpr auto SOON = milliseconds(5);
  constexpr auto GAP = ScriptDialogGate::BACK_TO_BACK_GAP;
  static_assert(ScriptDialogGate::BACK_TO_BACK_LIMIT == 3);
  struct Case {
    const char* what;
    std::initializer_list<Step> steps;
  };
  const Case cases[] = {
      {"a loop gets three, then nothing",
       {{SOON, D::Show},
        {SOON, D::Show},
        {SOON, D::Show},
        {SOON, D::RefuseBackToBack},
        {SOON, D::RefuseBackToBack}}},
      {"once stopped, waiting does not help",
       {{SOON, D::Show},
        {SOON, D::Show},
        {SOON, D::Show},
        {SOON, D::RefuseBackToBack},
        {GAP * 10, D::RefuseBackToBack}}},
      {"a pause of the gap starts a new run",
       {{SOON, D::Show},
        {SOON, D::Show},
        {SOON, D::Show},
        {GAP, D::Show},
        {SOON, D::Show},
        {SOON, D::Show},
        {SOON, D::RefuseBackToBack}}},
      {"just under the gap is still back to back",
       {{SOON, D::Show},
        {GAP - SOON, D::Show},
        {GAP - SOON, D::Show},
        {GAP - SOON, D::RefuseBackToBack}}},
      {"dialogs the user gets apart never stop",
       {{SOON, D::Show}, {GAP, D::Show}, {GAP, D::Show}, {GAP, D::Show}, {GAP, D::Show}}},
  };
  for (const Case& c : cases) {
    ScriptDialogGate gate;
    Clock::time_point now = T0;
    run_steps(gate, now, c.steps, c.what);
  }

  // A new document starts again with its own three.
  ScriptDialogGate gate;
  Clock::time_point now = T0;
  run_steps(gate, now,
            {{SOON, D::Show}, {SOON, D::Show}, {SOON, D::Show}, {SOON, D::RefuseBackToBack}},
            "before the document changes");
  gate.document_changed();
  run_steps(gate, now,
            {{SOON, D::Show}, {SOON, D::Show}, {SOON, D::Show}, {SOON, D::RefuseBackToBack}},
            "after it changed");
  EXPECT_EQ(gate.refused(), 2u);
  // Refusals of other documents neither count towards the run nor end it.
  ScriptDialogGate mixed;
  now = T0;
  run_steps(mixed, now, {{SOON, D::Show}, {SOON, D::Show}}, "mixed");
  EXPECT_EQ(mixed.request({std::nullopt, false}, now), D::RefuseUnknownAsker);
  run_steps(mixed, now, {{SOON, D::Show}, {SOON, D::RefuseBackToBack}}, "mixed, after");
}

}  // namespace
}  // namespace platform
