// SPDX-License-Identifier: MIT
// Closing a window as platform/closing.h decides: the page's leave guard
// first, then one question while downloads still run.
#pragma once

namespace platform::backend {

struct Window;

// Routes every close request of the window (the window manager's, and
// BackendWindow::close) through the closing rules.
void watch_close_requests(Window& window);

// How many downloads of the window are saving (defined with the downloads).
unsigned downloads_running(const Window& window);

}  // namespace platform::backend
