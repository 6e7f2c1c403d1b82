// SPDX-License-Identifier: MIT
// Draws the shell's questions (platform/question.h) as GTK dialogs.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>

#include "platform/question.h"

namespace platform::backend {

// Shows `question` above `parent` and returns its dialog, which the caller may
// destroy at any time. Not modal: a modal dialog takes GTK's grab, and the
// main window would ignore close requests meanwhile. `answered` runs once,
// with the button's answer or nullopt when the user closed the question; not
// when the dialog is destroyed otherwise (with its window, or by the caller).
GtkWidget* show_question(GtkWindow* parent, const Question& question,
                         std::function<void(std::optional<Choice>)> answered);

}  // namespace platform::backend
