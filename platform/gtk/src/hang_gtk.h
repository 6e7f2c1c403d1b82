// SPDX-License-Identifier: MIT
// A page whose web process stopped answering: the portable HangWatch decides
// when to ask, this shows the question (Wait or Reload) above the window and
// takes it away when the page answers again. Nothing is reloaded unasked.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>

#include "platform/question.h"
#include "platform/web_policy.h"

namespace platform::backend {

struct Window;

class HungPageDialog {
 public:
  // Connects to the window's web view; the window outlives this object.
  explicit HungPageDialog(Window& window);
  ~HungPageDialog();
  HungPageDialog(const HungPageDialog&) = delete;
  HungPageDialog& operator=(const HungPageDialog&) = delete;

 private:
  static void on_responsive_changed(WebKitWebView* web_view, GParamSpec*, gpointer data);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                        gpointer data);
  static gboolean on_check(gpointer data);
  static void on_dialog_destroyed(GtkWidget*, gpointer data);

  void apply(HangWatch::Action action);
  void schedule();
  void show();
  void close_dialog();
  void answered(std::optional<Choice> answer);

  Window& window_;
  HangWatch watch_{HangReports::OnChange};
  guint timer_ = 0;
  GtkWidget* dialog_ = nullptr;
};

}  // namespace platform::backend
