// SPDX-License-Identifier: MIT
#include "notice_gtk.h"

#include <utility>

#include "backend_gtk.h"

namespace platform::backend {
namespace {

constexpr char NOTICE_KEY[] = "platform-notice";

// Kept on the GTK window, so that it goes with it.
struct Shown {
  GtkWidget* bar = nullptr;  // owned by the window's box
  unsigned id = 0;
  std::string text;
  std::vector<NoticeButton> buttons;
};

unsigned next_id = 0;

Shown* shown_on(const Window& window) {
  if (!window.window) return nullptr;
  return static_cast<Shown*>(g_object_get_data(G_OBJECT(window.window.get()), NOTICE_KEY));
}

GtkMessageType message_type_of(NoticeTone tone) {
  switch (tone) {
    case NoticeTone::Info:
      return GTK_MESSAGE_INFO;
    case NoticeTone::Warning:
      return GTK_MESSAGE_WARNING;
    case NoticeTone::Error:
      return GTK_MESSAGE_ERROR;
  }
  return GTK_MESSAGE_INFO;
}

void remove_shown(GtkWindow* gtk_window) {
  auto* shown = static_cast<Shown*>(g_object_get_data(G_OBJECT(gtk_window), NOTICE_KEY));
  if (shown == nullptr) return;
  GtkWidget* bar = std::exchange(shown->bar, nullptr);
  g_object_set_data(G_OBJECT(gtk_window), NOTICE_KEY, nullptr);  // frees `shown`
  if (bar != nullptr) gtk_widget_destroy(bar);
}

void on_response(GtkInfoBar* bar, gint response, gpointer data) {
  auto* gtk_window = GTK_WINDOW(data);
  auto* shown = static_cast<Shown*>(g_object_get_data(G_OBJECT(gtk_window), NOTICE_KEY));
  if (shown == nullptr || shown->bar != GTK_WIDGET(bar)) return;
  std::function<void()> activate;
  if (response > 0 && static_cast<std::size_t>(response) <= shown->buttons.size()) {
    activate = std::move(shown->buttons[static_cast<std::size_t>(response) - 1].activate);
  }
  remove_shown(gtk_window);
  if (activate) activate();
}

}  // namespace

unsigned show_notice(Window& window, std::string_view text, NoticeTone tone,
                     std::vector<NoticeButton> buttons) {
  if (window.destroyed || window.box == nullptr) return 0;
  GtkWindow* gtk_window = window.window.get();
  remove_shown(gtk_window);
  auto* shown = new Shown{nullptr, ++next_id, std::string(text), std::move(buttons)};
  if (shown->id == 0) shown->id = ++next_id;

  GtkWidget* bar = gtk_info_bar_new();
  auto* info = GTK_INFO_BAR(bar);
  gtk_info_bar_set_message_type(info, message_type_of(tone));
  gtk_info_bar_set_show_close_button(info, TRUE);
  GtkWidget* label = gtk_label_new(shown->text.c_str());
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(info)), label);
  for (std::size_t i = 0; i < shown->buttons.size(); ++i) {
    gtk_info_bar_add_button(info, shown->buttons[i].label.c_str(), static_cast<gint>(i + 1));
  }
  g_signal_connect(bar, "response", G_CALLBACK(on_response), gtk_window);
  shown->bar = bar;
  g_object_set_data_full(G_OBJECT(gtk_window), NOTICE_KEY, shown,
                         [](gpointer data) { delete static_cast<Shown*>(data); });
  // Above the web view, below a menu bar.
  gtk_box_pack_start(GTK_BOX(window.box), bar, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(window.box), bar, window.menu_bar == nullptr ? 0 : 1);
  gtk_widget_show_all(bar);
  return shown->id;
}

void dismiss_notice(Window& window, unsigned id) {
  const Shown* shown = shown_on(window);
  if (shown == nullptr || (id != 0 && shown->id != id)) return;
  remove_shown(window.window.get());
}

}  // namespace platform::backend
