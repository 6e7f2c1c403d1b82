// SPDX-License-Identifier: MIT
// The engine notices an unresponsive web process when a message to it (input,
// a resize) goes unanswered, and says so through is-web-process-responsive.
// The dialog is not modal, like the save dialog: a modal one would take
// GTK's grab and the main window would ignore close requests meanwhile.
#include "hang_gtk.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "backend_gtk.h"
#include "question_gtk.h"

namespace platform::backend {

HungPageDialog::HungPageDialog(Window& window) : window_(window) {
  WebKitWebView* web_view = window_.web_view.get();
  g_signal_connect(web_view, "notify::is-web-process-responsive", G_CALLBACK(on_responsive_changed),
                   this);
  g_signal_connect(web_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
}

HungPageDialog::~HungPageDialog() {
  g_signal_handlers_disconnect_by_data(window_.web_view.get(), this);
  if (timer_ != 0) g_source_remove(timer_);
  close_dialog();
}

void HungPageDialog::on_responsive_changed(WebKitWebView* web_view, GParamSpec*, gpointer data) {
  auto* self = static_cast<HungPageDialog*>(data);
  if (webkit_web_view_get_is_web_process_responsive(web_view)) {
    self->apply(self->watch_.responsive());
  } else {
    self->apply(self->watch_.unresponsive(std::chrono::steady_clock::now()));
  }
  self->schedule();
}

void HungPageDialog::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                               gpointer data) {
  // The page is gone with its process; recovery loads it again.
  auto* self = static_cast<HungPageDialog*>(data);
  self->watch_.reloading();
  self->close_dialog();
  self->schedule();
}

gboolean HungPageDialog::on_check(gpointer data) {
  auto* self = static_cast<HungPageDialog*>(data);
  self->timer_ = 0;
  self->apply(self->watch_.check(std::chrono::steady_clock::now()));
  self->schedule();
  return G_SOURCE_REMOVE;
}

void HungPageDialog::schedule() {
  if (timer_ != 0) g_source_remove(timer_);
  timer_ = 0;
  const auto due = watch_.next_check();
  if (!due) return;
  const auto wait =
      std::chrono::ceil<std::chrono::milliseconds>(*due - std::chrono::steady_clock::now());
  timer_ =
      g_timeout_add(static_cast<guint>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0)),
                    on_check, this);
}

void HungPageDialog::apply(HangWatch::Action action) {
  switch (action) {
    case HangWatch::Action::None:
      break;
    case HangWatch::Action::Ask:
      show();
      break;
    case HangWatch::Action::Dismiss:
      close_dialog();
      break;
  }
}

void HungPageDialog::show() {
  if (dialog_ != nullptr || window_.destroyed || !window_.window) return;
  GtkWindow* parent = window_.window.get();
  const gchar* title = gtk_window_get_title(parent);
  dialog_ = show_question(parent, hang_question(title != nullptr ? title : ""),
                          [this](std::optional<Choice> answer) { answered(answer); });
  g_signal_connect(dialog_, "destroy", G_CALLBACK(on_dialog_destroyed), this);
}

void HungPageDialog::close_dialog() {
  if (dialog_ == nullptr) return;
  GtkWidget* dialog = dialog_;
  dialog_ = nullptr;
  g_signal_handlers_disconnect_by_data(dialog, this);
  gtk_widget_destroy(dialog);
}

void HungPageDialog::answered(std::optional<Choice> answer) {
  // The dialog is gone already, and on_dialog_destroyed has forgotten it.
  if (answer == Choice::Reload) {
    watch_.reloading();
    schedule();
    // Recovery loads the page again once the process has ended.
    webkit_web_view_terminate_web_process(window_.web_view.get());
    return;
  }
  // Wait, or the dialog closed some other way: ask again if it lasts.
  watch_.keep_waiting(std::chrono::steady_clock::now());
  schedule();
}

void HungPageDialog::on_dialog_destroyed(GtkWidget*, gpointer data) {
  // Gone with its window.
  static_cast<HungPageDialog*>(data)->dialog_ = nullptr;
}

}  // namespace platform::backend
