// SPDX-License-Identifier: MIT
// The print dialog: one at a time, for the user's print key, the trusted
// top document's print() and a print() that follows a user gesture. Which
// requests open it is the portable PrintGate's decision; this file gives it
// the engine's facts and draws the dialog.
#pragma once

#include "backend_gtk.h"

namespace platform::backend {

// The "print" handler (data: the Window): a page's print(). The engine's own
// dialog never shows, since it is modal.
gboolean on_print_request(WebKitWebView* web_view, WebKitPrintOperation* operation, gpointer data);

// The top document announced its print() (script_dialogs_gtk.h), which the
// engine asks for before or after the announcement arrives.
void top_document_prints(Window& window);

// The user's own print command: the dialog, unless one is open.
void print_page(Window& window);

// The "button-press-event" and "key-press-event" handler (data: the
// Window): a click or a key in the web view is a gesture a print() may
// follow. Never consumes the event.
gboolean note_print_gesture(GtkWidget* widget, GdkEvent* event, gpointer data);

}  // namespace platform::backend
