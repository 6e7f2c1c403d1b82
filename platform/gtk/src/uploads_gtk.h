// SPDX-License-Identifier: MIT
// A page's file input: the chooser the input asks for (files or a folder,
// with its accept attribute as the filter and an "All files" choice), and
// only files that exist go to the page. The engine tells neither the folder
// attribute nor the accept attribute's extensions, so a script of the
// shell's own, in a world of its own, reports the input the page clicked.
#pragma once

#include "backend_gtk.h"

namespace platform::backend {

// Adds the reporting script and its message handler to the web view's content.
void watch_file_inputs(Window& window);

// The "run-file-chooser" handler (data: the Window): our chooser instead of the engine's.
gboolean on_run_file_chooser(WebKitWebView* web_view, WebKitFileChooserRequest* request,
                             gpointer data);

}  // namespace platform::backend
