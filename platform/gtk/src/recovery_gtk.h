// SPDX-License-Identifier: MIT
// Recovery of a WebKitGTK web view from failed loads and ended web processes:
// engine events go to the portable Recovery, its steps are applied here.
#pragma once

#include <glib.h>

#include <string>
#include <string_view>

#include "platform/recovery.h"

namespace platform::backend {

struct Window;

class WebViewRecovery {
 public:
  // Connects to the window's web view and to the system's network monitor;
  // call before the first load. The window outlives this object.
  WebViewRecovery(Window& window, std::string_view start_url);
  ~WebViewRecovery();
  WebViewRecovery(const WebViewRecovery&) = delete;
  WebViewRecovery& operator=(const WebViewRecovery&) = delete;

  void apply(const RecoveryStep& step);
  void cancel_pending();

  Window& window;
  Recovery state;

 private:
  static gboolean on_due(gpointer data);

  std::string pending_url_;
  guint timer_ = 0;
  gulong network_handler_ = 0;
};

}  // namespace platform::backend
