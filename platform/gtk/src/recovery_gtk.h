// SPDX-License-Identifier: MIT
// Recovery of a WebKitGTK web view from failed loads and ended web processes:
// engine events go to the portable Recovery, its steps are applied here.
#pragma once

#include <gio/gio.h>
#include <glib.h>

#include <chrono>
#include <string>
#include <string_view>

#include "gobject_ptr.h"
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
  // Applies what to do about a failed load; false leaves it to the engine.
  bool apply(const LoadFailureAction& action);
  void cancel_pending();
  void cancel_probe();
  // Hides the notice of a failed link, if it still shows.
  void dismiss_failure_notice();

  Window& window;
  Recovery state;

 private:
  static constexpr char PROBE_WORLD[] = "platform-recovery";
  static constexpr std::chrono::milliseconds PROBE_TIMEOUT{10000};

  static gboolean on_due(gpointer data);
  static void on_probed(GObject* source, GAsyncResult* result, gpointer data);
  void probe_service();

  std::string pending_url_;
  guint timer_ = 0;
  gulong network_handler_ = 0;
  gtk::GObjectPtr<GCancellable> probe_;
  unsigned notice_ = 0;
};

}  // namespace platform::backend
