// SPDX-License-Identifier: MIT
#include "platform/closing.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace platform {
namespace {

constexpr RunningWork NOTHING{};
constexpr RunningWork DOWNLOAD{.downloads = 1};

// One close, event by event: what the window is told to do at each.
TEST(WindowClosing, ThePageGoesFirstAndRunningWorkIsAskedAboutOnce) {
  enum class Event { Request, RequestHung, PageLetGo, GuardShown, Silent, Quit, Stay, Dismissed };
  struct Case {
    const char* name;
    RunningWork work;
    std::vector<Event> events;
    std::vector<CloseStep> steps;
  };
  using enum Event;
  using S = CloseStep;
  const Case cases[] = {
      {"nothing at stake", NOTHING, {Request, PageLetGo}, {S::AskPage, S::Close}},
      {"the page keeps its document: nothing closes", NOTHING, {Request}, {S::AskPage}},
      {"asking again after the user stayed on the page",
       NOTHING,
       {Request, Request, PageLetGo},
       {S::AskPage, S::AskPage, S::Close}},
      {"a download: one question, quit",
       DOWNLOAD,
       {Request, PageLetGo, Quit},
       {S::AskPage, S::AskUser, S::Close}},
      {"a download: stay, and a later close asks again",
       DOWNLOAD,
       {Request, PageLetGo, Stay, Request, PageLetGo, Quit},
       {S::AskPage, S::AskUser, S::Stay, S::AskPage, S::AskUser, S::Close}},
      {"closing the question is staying",
       DOWNLOAD,
       {Request, PageLetGo, Dismissed},
       {S::AskPage, S::AskUser, S::Stay}},
      {"no second question while one shows",
       DOWNLOAD,
       {Request, PageLetGo, Request, PageLetGo, Quit},
       {S::AskPage, S::AskUser, S::Stay, S::Stay, S::Close}},
      {"a hung page cannot hold the window", NOTHING, {RequestHung}, {S::Close}},
      {"a page that hangs while its guard is asked",
       DOWNLOAD,
       {Request, RequestHung, Quit},
       {S::AskPage, S::AskUser, S::Close}},
      {"a page that lets go unasked closes nothing",
       NOTHING,
       {PageLetGo, Quit},
       {S::Stay, S::Stay}},
      // A page busy in a call of its own answers nothing; its guard's dialog is no silence.
      {"a silent page does not hold the window",
       DOWNLOAD,
       {Request, Silent, Quit},
       {S::AskPage, S::AskUser, S::Close}},
      {"a guard that shows its dialog is waited for",
       NOTHING,
       {Request, GuardShown, Silent, PageLetGo},
       {S::AskPage, S::Stay, S::Close}},
      {"asked again after the guard kept the page, the wait starts over",
       NOTHING,
       {Request, GuardShown, Request, Silent},
       {S::AskPage, S::AskPage, S::Close}},
      {"silence after the page let go changes nothing",
       NOTHING,
       {Request, PageLetGo, Silent},
       {S::AskPage, S::Close, S::Stay}},
      {"once closing, nothing more",
       NOTHING,
       {Request, PageLetGo, Request, PageLetGo},
       {S::AskPage, S::Close, S::Stay, S::Stay}},
  };
  for (const Case& c : cases) {
    WindowClosing closing;
    std::vector<CloseStep> steps;
    for (Event event : c.events) {
      switch (event) {
        case Request:
          steps.push_back(closing.requested(true, c.work));
          break;
        case RequestHung:
          steps.push_back(closing.requested(false, c.work));
          break;
        case PageLetGo:
          steps.push_back(closing.page_let_go(c.work));
          break;
        case GuardShown:
          closing.page_guard_shown();
          break;
        case Silent:
          steps.push_back(closing.page_silent(c.work));
          break;
        case Quit:
          steps.push_back(closing.answered(Choice::Quit));
          break;
        case Stay:
          steps.push_back(closing.answered(Choice::Stay));
          break;
        case Dismissed:
          steps.push_back(closing.answered(std::nullopt));
          break;
      }
    }
    EXPECT_EQ(steps, c.steps) << c.name;
  }
}

TEST(WindowClosing, WorkThatEndsWhileThePageIsAskedClosesWithoutAQuestion) {
  WindowClosing closing;
  EXPECT_EQ(closing.requested(true, DOWNLOAD), CloseStep::AskPage);
  EXPECT_EQ(closing.page_let_go(NOTHING), CloseStep::Close);
}

TEST(QuitQuestion, StayingIsTheSafeAnswer) {
  const Question one = quit_question(1);
  EXPECT_EQ(one.safe, Choice::Stay);
  EXPECT_EQ(one.title, "A download is running");
  EXPECT_EQ(quit_question(3).title, "Downloads are running");
  std::vector<Choice> choices;
  for (const QuestionButton& button : one.buttons) choices.push_back(button.choice);
  EXPECT_EQ(choices, (std::vector<Choice>{Choice::Quit, Choice::Stay}));
}

}  // namespace
}  // namespace platform
