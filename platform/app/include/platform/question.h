// SPDX-License-Identifier: MIT
// A question the shell puts to the user, as data: its words, its buttons and
// its safe answer are written once here, and each backend draws any question
// with one function. Whatever draws it keeps to the same rules: the safe
// button has the focus and is the default, closing the question answers
// safe, and no input counts in its first QUESTION_ARMING on screen, so a
// click or key meant for the page cannot answer a question that appears
// under it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Longer than a double click (GTK's default interval is 400 ms) with room to spare.
inline constexpr std::chrono::milliseconds QUESTION_ARMING{750};

enum class Choice : std::uint8_t { Allow, Block, Wait, Reload, Stay, Quit };

struct QuestionButton {
  std::string label;  // "_" before the access key, as GTK writes it
  Choice choice;
};

enum class QuestionTone : std::uint8_t { Question, Warning };

struct Question {
  std::string title;
  std::string text;    // the question itself
  std::string detail;  // what follows from the answer
  QuestionTone tone = QuestionTone::Question;
  std::vector<QuestionButton> buttons;  // in the order shown
  Choice safe;                          // focused, the default, and what closing answers
};

// The page of `product`'s window stopped answering.
Question hang_question(std::string_view product);

// A page of `origin` asks for `capabilities`, in the names the permission store keeps.
Question permission_question(std::string_view origin, std::span<const std::string> capabilities);

// Closing the window would end `downloads` downloads that still run.
Question quit_question(unsigned downloads);

// The page's questions to the user in one window: one at a time, and a
// document that was refused, or whose question the user closed, is not asked
// again; a new document may ask.
class QuestionSlot {
 public:
  bool may_ask() const { return !open_ && !refused_; }
  void opened() { open_ = true; }
  // `choice` is nullopt when the user closed the question.
  void answered(std::optional<Choice> choice, Choice safe) {
    open_ = false;
    refused_ = refused_ || !choice || *choice == safe;
  }
  void document_changed() { refused_ = false; }

 private:
  bool open_ = false;
  bool refused_ = false;
};

}  // namespace platform
