// SPDX-License-Identifier: MIT
#include "question_gtk.h"

#include <utility>

namespace platform::backend {
namespace {

struct Shown {
  Question question;
  std::function<void(std::optional<Choice>)> answered;
  guint arming = 0;
};

gint response_of(Choice choice) { return static_cast<gint>(choice) + 1; }

void set_armed(GtkDialog* dialog, const Shown& shown, bool armed) {
  for (const QuestionButton& button : shown.question.buttons) {
    gtk_dialog_set_response_sensitive(dialog, response_of(button.choice), armed);
  }
}

gboolean on_armed(gpointer data) {
  auto* dialog = GTK_DIALOG(data);
  auto* shown = static_cast<Shown*>(g_object_get_data(G_OBJECT(dialog), "platform-question"));
  shown->arming = 0;
  set_armed(dialog, *shown, true);
  gtk_widget_grab_focus(
      gtk_dialog_get_widget_for_response(dialog, response_of(shown->question.safe)));
  return G_SOURCE_REMOVE;
}

// Counted from the moment the question is on screen, not from when it was made.
void on_map(GtkWidget* dialog, gpointer data) {
  auto* shown = static_cast<Shown*>(data);
  if (shown->arming == 0) {
    shown->arming = g_timeout_add(static_cast<guint>(QUESTION_ARMING.count()), on_armed, dialog);
  }
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* shown = static_cast<Shown*>(data);
  std::optional<Choice> answer;
  for (const QuestionButton& button : shown->question.buttons) {
    if (response == response_of(button.choice)) answer = button.choice;
  }
  auto answered = std::exchange(shown->answered, nullptr);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (answered) answered(answer);
}

}  // namespace

GtkWidget* show_question(GtkWindow* parent, const Question& question,
                         std::function<void(std::optional<Choice>)> answered) {
  GtkWidget* widget = gtk_message_dialog_new(
      parent, GTK_DIALOG_DESTROY_WITH_PARENT,
      question.tone == QuestionTone::Warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_QUESTION,
      GTK_BUTTONS_NONE, "%s", question.text.c_str());
  auto* dialog = GTK_DIALOG(widget);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(widget), "%s",
                                           question.detail.c_str());
  gtk_window_set_title(GTK_WINDOW(widget), question.title.c_str());
  // A screen reader says the dialog's name (GTK's is the kind of message) and then this.
  AtkObject* accessible = gtk_widget_get_accessible(widget);
  atk_object_set_name(accessible, question.title.c_str());
  atk_object_set_description(accessible, question.text.c_str());
  for (const QuestionButton& button : question.buttons) {
    gtk_dialog_add_button(dialog, button.label.c_str(), response_of(button.choice));
  }
  gtk_dialog_set_default_response(dialog, response_of(question.safe));
  auto* shown = new Shown{question, std::move(answered)};
  g_object_set_data_full(G_OBJECT(widget), "platform-question", shown, [](gpointer data) {
    auto* gone = static_cast<Shown*>(data);
    if (gone->arming != 0) g_source_remove(gone->arming);
    delete gone;
  });
  set_armed(dialog, *shown, false);
  g_signal_connect(widget, "map", G_CALLBACK(on_map), shown);
  g_signal_connect(widget, "response", G_CALLBACK(on_response), shown);
  gtk_widget_show_all(widget);
  return widget;
}

}  // namespace platform::backend
