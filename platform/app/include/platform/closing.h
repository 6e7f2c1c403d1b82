// SPDX-License-Identifier: MIT
// Closing a window without throwing the user's work away: the page's own
// guard against leaving (beforeunload) runs first, as before a reload, and
// then the user is asked once if work of theirs still runs in the window (a
// download). With nothing at stake the window closes at once. Each backend
// reports the facts and applies the steps; the decisions are made here.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/question.h"

namespace platform {

// Work that closing the window would end.
struct RunningWork {
  unsigned downloads = 0;
  unsigned uploads = 0;

  bool any() const { return downloads + uploads != 0; }
};

enum class CloseStep : std::uint8_t {
  AskPage,  // let the page's leave guard run; report page_let_go when it agrees
  AskUser,  // show quit_question(work); report the answer
  Close,    // close the window now
  Stay,     // nothing more: the window stays
};

// The closing state of one window.
class WindowClosing {
 public:
  // How long the page has to let go or to raise its guard once asked. A page
  // that does neither is busy in a call of its own (a dialog, a print) or has
  // stopped, and must not hold the window open.
  static constexpr std::chrono::seconds PAGE_ANSWER_WAIT{5};

  // The user or the program asked to close the window. `page_responsive` is
  // false when the page stopped answering: its guard cannot run, and a hung
  // page must not hold the window open.
  CloseStep requested(bool page_responsive, const RunningWork& work);
  // The page let go (its guard passed, or the user chose to leave).
  CloseStep page_let_go(const RunningWork& work);
  // The page's guard asks the user (its own dialog shows): no wait runs out.
  void page_guard_shown();
  // PAGE_ANSWER_WAIT has passed since the page was last asked.
  CloseStep page_silent(const RunningWork& work);
  // The answer to the quit question; nullopt when the user closed it.
  CloseStep answered(std::optional<Choice> choice);

 private:
  CloseStep after_page(const RunningWork& work);

  enum class Phase : std::uint8_t { Open, AskingPage, AskingUser, Closing };
  Phase phase_ = Phase::Open;
  bool guard_shown_ = false;
};

}  // namespace platform
