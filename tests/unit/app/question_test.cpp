// SPDX-License-Identifier: MIT
#include "platform/question.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace platform {
namespace {

TEST(Question, EachNamesWhoAsksAndHasItsSafeAnswerAmongItsButtons) {
  const std::vector<std::string> both = {"microphone", "camera"};
  const std::vector<std::string> location = {"geolocation"};
  const Question questions[] = {
      hang_question("TavoraAI"),
      hang_question(""),
      permission_question("https://work.example.com", both),
      permission_question("https://work.example.com", location),
  };
  for (const Question& question : questions) {
    EXPECT_TRUE(std::ranges::any_of(question.buttons, [&](const QuestionButton& button) {
      return button.choice == question.safe;
    })) << question.title;
    EXPECT_FALSE(question.text.empty());
  }
  EXPECT_EQ(questions[0].title, "TavoraAI is not responding");
  EXPECT_EQ(questions[0].safe, Choice::Wait);
  EXPECT_EQ(questions[1].text, "The page is not responding");
  EXPECT_EQ(questions[2].text, "https://work.example.com wants to use your microphone and camera");
  EXPECT_EQ(questions[3].text, "https://work.example.com wants to know your location");
  EXPECT_EQ(questions[3].safe, Choice::Block);
}

TEST(QuestionSlot, OneAtATimeAndARefusedDocumentIsNotAskedAgain) {
  QuestionSlot slot;
  ASSERT_TRUE(slot.may_ask());
  slot.opened();
  EXPECT_FALSE(slot.may_ask()) << "one question at a time";
  slot.answered(Choice::Allow, Choice::Block);
  EXPECT_TRUE(slot.may_ask());

  for (const std::optional<Choice> refusal :
       {std::optional(Choice::Block), std::optional<Choice>()}) {
    QuestionSlot refused;
    refused.opened();
    refused.answered(refusal, Choice::Block);
    EXPECT_FALSE(refused.may_ask()) << "refused or closed";
    refused.document_changed();
    EXPECT_TRUE(refused.may_ask()) << "a new document may ask";
  }
}

}  // namespace
}  // namespace platform
