// SPDX-License-Identifier: MIT
// The browser keys the engine setting promises: find, print, reload, back and
// forward, for keys the page leaves alone.
#pragma once

#include "backend_gtk.h"

namespace platform::backend {

// Connects the keys to the window's web view, when the engine settings turn
// browser keys on. The handler runs after the page: a key the page
// prevents never reaches it; back and forward (Alt+Left, Alt+Right) come
// before it, as a browser's own.
void watch_accelerator_keys(Window& window);

}  // namespace platform::backend
