// SPDX-License-Identifier: MIT
// The find bar: a search entry over the page, on the engine's find controller.
#pragma once

#include "backend_gtk.h"

namespace platform::backend {

// Shows the window's find bar (made on first use, above the web view) and
// puts the keyboard focus in its entry.
void open_find_bar(Window& window);

// Steps to the next or previous match, showing the bar again if it was closed;
// opens the bar when it holds no query yet.
void find_again(Window& window, bool backwards);

}  // namespace platform::backend
