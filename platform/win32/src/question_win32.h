// SPDX-License-Identifier: MIT
// The shell's questions to the user drawn with Win32: any portable Question
// as a task dialog, and the sign-in dialog. Both keep the Question model's
// rules: no input counts in the first QUESTION_ARMING, the safe answer is
// the default, and closing answers safe.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "platform/page_requests.h"
#include "platform/question.h"

namespace platform::win32 {

// Shows `question` owned by `parent` and waits for the answer; nullopt when
// the user closed it or no dialog could be shown. `*shown` holds the dialog
// while it is on screen.
std::optional<Choice> show_question(HWND parent, const Question& question, HWND* shown = nullptr);

// Closes a question or sign-in dialog on screen, as the user's close would.
void close_question(HWND dialog);

struct Credentials {
  std::wstring user;
  std::wstring password;
};

// The sign-in dialog owned by `parent`; nullopt when the user cancelled or closed it.
std::optional<Credentials> ask_for_credentials(HWND parent, const CredentialsQuestion& question,
                                               HWND* shown = nullptr);

}  // namespace platform::win32
