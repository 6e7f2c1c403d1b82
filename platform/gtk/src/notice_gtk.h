// SPDX-License-Identifier: MIT
// A one-line notice above a window's web view: the shell tells the user
// something about the page without a dialog and without touching the
// window's caption. One notice per window; a new one replaces the last.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::backend {

struct Window;

enum class NoticeTone : unsigned char { Info, Warning, Error };

struct NoticeButton {
  std::string label;               // "_" before the access key, as GTK writes it
  std::function<void()> activate;  // runs after the notice is gone
};

// Shows `text` above the web view until the user closes it, takes an action
// or another notice replaces it. Returns the notice's number for dismiss_notice.
unsigned show_notice(Window& window, std::string_view text, NoticeTone tone = NoticeTone::Info,
                     std::vector<NoticeButton> buttons = {});

// Hides notice `id` if it still shows; with 0, whichever shows.
void dismiss_notice(Window& window, unsigned id = 0);

}  // namespace platform::backend
