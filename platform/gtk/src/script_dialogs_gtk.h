// SPDX-License-Identifier: MIT
// Script dialogs (alert, confirm, prompt), and how the top document's own
// dialog calls are told from a frame's: the engine's "script-dialog" and
// "print" signals do not say which frame asks. A script the engine runs in
// the top frame only, before the page's scripts, wraps those calls with a
// per-view key that no other document holds: the text of the top document's
// script dialogs arrives marked with it, and its print() is announced on a
// message handler first. A dialog without the mark is a frame's, or no one
// can say whose. Which dialogs show is the portable ScriptDialogGate's
// decision.
#pragma once

#include "backend_gtk.h"

namespace platform::backend {

// Gives the window's web view the wrapping script and its message handler;
// without them every dialog counts as a frame's.
void watch_top_document_calls(Window& window);

// The "script-dialog" handler (data: the Window): the dialogs the gate
// allows are shown, not modal, named with the asking document's origin;
// the rest are answered as dismissed without showing. The engine's own
// question before leaving a page is left to it.
gboolean on_script_dialog(WebKitWebView* web_view, WebKitScriptDialog* dialog, gpointer data);

// A new document committed in the main frame: a clean record, and no
// announcement of the document before.
void script_dialogs_document_changed(Window& window);

}  // namespace platform::backend
