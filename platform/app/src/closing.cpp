// SPDX-License-Identifier: MIT
#include "platform/closing.h"

namespace platform {

CloseStep WindowClosing::requested(bool page_responsive, const RunningWork& work) {
  switch (phase_) {
    case Phase::AskingUser:
    case Phase::Closing:
      return CloseStep::Stay;  // the question or the close is under way
    case Phase::AskingPage:
      // The engine does not say when the user chose to stay on the page, so
      // a new request asks the page again; the engine shows one guard at a time.
      if (!page_responsive) return after_page(work);
      guard_shown_ = false;
      return CloseStep::AskPage;
    case Phase::Open:
      break;
  }
  if (!page_responsive) return after_page(work);
  phase_ = Phase::AskingPage;
  guard_shown_ = false;
  return CloseStep::AskPage;
}

void WindowClosing::page_guard_shown() {
  if (phase_ == Phase::AskingPage) guard_shown_ = true;
}

CloseStep WindowClosing::page_silent(const RunningWork& work) {
  if (phase_ != Phase::AskingPage || guard_shown_) return CloseStep::Stay;
  return after_page(work);
}

CloseStep WindowClosing::page_let_go(const RunningWork& work) {
  if (phase_ != Phase::AskingPage) return CloseStep::Stay;
  return after_page(work);
}

CloseStep WindowClosing::after_page(const RunningWork& work) {
  if (work.any()) {
    phase_ = Phase::AskingUser;
    return CloseStep::AskUser;
  }
  phase_ = Phase::Closing;
  return CloseStep::Close;
}

CloseStep WindowClosing::answered(std::optional<Choice> choice) {
  if (phase_ != Phase::AskingUser) return CloseStep::Stay;
  if (choice == Choice::Quit) {
    phase_ = Phase::Closing;
    return CloseStep::Close;
  }
  phase_ = Phase::Open;
  return CloseStep::Stay;
}

}  // namespace platform
