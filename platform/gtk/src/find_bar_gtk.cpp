// SPDX-License-Identifier: MIT
#include "find_bar_gtk.h"

#include <algorithm>
#include <string>

#include "platform/words.h"

namespace platform::backend {
namespace {

using gtk::GObjectPtr;

constexpr char FIND_BAR_KEY[] = "platform-find-bar";
constexpr guint MAX_MATCHES = 1000;
constexpr guint32 FIND_OPTIONS =
    WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

// Lives as long as the web view; its widgets belong to the window's box.
struct FindBar {
  GObjectPtr<WebKitFindController> finder;
  WebKitWebView* web_view = nullptr;
  GtkWidget* bar = nullptr;
  GtkWidget* entry = nullptr;
  GtkWidget* matches = nullptr;
  // The engine searches for the entry's text: a step has gone to it.
  bool searched = false;
  // The engine gives no match's index: the position is counted from the
  // match the search started at (1), round the matches as the steps go.
  guint total = 0;
  guint position = 0;

  ~FindBar() { g_signal_handlers_disconnect_by_data(finder.get(), this); }

  bool has_text() const { return gtk_entry_get_text_length(GTK_ENTRY(entry)) > 0; }

  // Shown beside the entry, and told a screen reader as the entry's description.
  void say(const std::string& text) {
    gtk_label_set_text(GTK_LABEL(matches), text.c_str());
    atk_object_set_description(gtk_widget_get_accessible(entry), text.c_str());
  }

  // The engine cannot show or scroll to a match without making it the page's
  // selection, which the page reads. So typing only counts the matches, and
  // only a step (Enter, F3, the arrows) goes to one: the page learns a query
  // the user asked to be shown, never the letters as they are typed.
  void count() {
    searched = false;
    position = 0;
    const gchar* text = gtk_entry_get_text(GTK_ENTRY(entry));
    if (*text == '\0') {
      webkit_find_controller_search_finish(finder.get());
      say("");
      return;
    }
    webkit_find_controller_count_matches(finder.get(), text, FIND_OPTIONS, MAX_MATCHES);
  }

  void step(bool backwards) {
    if (!has_text()) return;
    if (!searched) {
      searched = true;
      position = 1;
      // Starts at the page's selection and highlights every match.
      webkit_find_controller_search(finder.get(), gtk_entry_get_text(GTK_ENTRY(entry)),
                                    FIND_OPTIONS | (backwards ? WEBKIT_FIND_OPTIONS_BACKWARDS : 0),
                                    MAX_MATCHES);
      return;
    }
    if (total > 0 && total <= MAX_MATCHES) {
      position = backwards ? (position <= 1 ? total : position - 1) : position % total + 1;
    }
    if (backwards) {
      webkit_find_controller_search_previous(finder.get());
    } else {
      webkit_find_controller_search_next(finder.get());
    }
  }

  // How many there are; with a step taken, which of them is shown.
  void show_matches(guint count) {
    total = count;
    if (count == 0) {
      say(tr("Not found"));
    } else if (count > MAX_MATCHES) {
      // Past the limit the engine counts G_MAXUINT.
      say(tr_fill("More than {limit} matches", {{"limit", std::to_string(MAX_MATCHES)}}));
    } else if (position > 0) {
      position = std::min(position, count);
      say(tr_fill("{position} of {count}",
                  {{"position", std::to_string(position)}, {"count", std::to_string(count)}}));
    } else {
      say(fill_places(tr_plural("{count} match", "{count} matches", count),
                      {{"count", std::to_string(count)}}));
    }
  }

  // The match stepped to stays selected; its highlights go.
  void close() {
    searched = false;
    position = 0;
    webkit_find_controller_search_finish(finder.get());
    gtk_widget_hide(bar);
    gtk_widget_grab_focus(GTK_WIDGET(web_view));
  }
};

void on_counted(WebKitFindController*, guint count, gpointer data) {
  auto* find = static_cast<FindBar*>(data);
  // A count that comes after a step is the same number, without the position.
  if (find->position == 0) find->show_matches(count);
}

void on_found(WebKitFindController*, guint count, gpointer data) {
  static_cast<FindBar*>(data)->show_matches(count);
}

void on_not_found(WebKitFindController*, gpointer data) {
  auto* find = static_cast<FindBar*>(data);
  find->position = 0;
  find->show_matches(0);
}

// Anywhere in the bar: Esc closes it, Ctrl+F goes back to the entry (its
// text selected), F3 steps; the entry's own keys step as well.
gboolean on_bar_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* find = static_cast<FindBar*>(data);
  const guint modifiers = event->state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK);
  const guint key = gdk_keyval_to_lower(event->keyval);
  if (key == GDK_KEY_Escape) {
    find->close();
    return TRUE;
  }
  if (key == GDK_KEY_f && modifiers == GDK_CONTROL_MASK) {
    gtk_widget_grab_focus(find->entry);
    return TRUE;
  }
  if (key == GDK_KEY_F3 && (modifiers & ~GDK_SHIFT_MASK) == 0) {
    find->step(modifiers == GDK_SHIFT_MASK);
    return TRUE;
  }
  return FALSE;
}

gboolean on_entry_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* find = static_cast<FindBar*>(data);
  const bool shift = (event->state & GDK_SHIFT_MASK) != 0;
  switch (event->keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_F3:
      find->step(shift);
      return TRUE;
    default:
      return FALSE;
  }
}

void name_for_screen_readers(GtkWidget* widget, const char* name) {
  atk_object_set_name(gtk_widget_get_accessible(widget), name);
}

// Reached by Tab, but a click leaves the focus in the entry.
GtkWidget* icon_button(const char* icon, const char* name, const char* tooltip) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(button, tooltip);
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  gtk_widget_set_focus_on_click(button, FALSE);
  name_for_screen_readers(button, name);
  return button;
}

FindBar& find_bar_of(Window& window) {
  WebKitWebView* web_view = window.web_view.get();
  if (auto* existing = static_cast<FindBar*>(g_object_get_data(G_OBJECT(web_view), FIND_BAR_KEY))) {
    return *existing;
  }
  auto* find = new FindBar;
  find->finder =
      GObjectPtr<WebKitFindController>::retain(webkit_web_view_get_find_controller(web_view));
  find->web_view = web_view;
  find->bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  gtk_container_set_border_width(GTK_CONTAINER(find->bar), 4);
  find->entry = gtk_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(find->entry), tr("Find in page"));
  gtk_entry_set_width_chars(GTK_ENTRY(find->entry), 30);
  name_for_screen_readers(find->entry, tr("Find in page"));
  GtkWidget* previous =
      icon_button("go-up-symbolic", tr("Previous match"), tr("Previous match (Shift+F3)"));
  GtkWidget* next = icon_button("go-down-symbolic", tr("Next match"), tr("Next match (F3)"));
  find->matches = gtk_label_new("");
  AtkObject* status = gtk_widget_get_accessible(find->matches);
  atk_object_set_role(status, ATK_ROLE_STATUSBAR);
  atk_object_add_relationship(gtk_widget_get_accessible(find->entry), ATK_RELATION_DESCRIBED_BY,
                              status);
  GtkWidget* close = icon_button("window-close-symbolic", tr("Close find bar"), tr("Close (Esc)"));
  gtk_box_pack_start(GTK_BOX(find->bar), find->entry, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(find->bar), previous, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(find->bar), next, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(find->bar), find->matches, FALSE, FALSE, 6);
  gtk_box_pack_end(GTK_BOX(find->bar), close, FALSE, FALSE, 0);

  g_signal_connect_swapped(find->entry, "changed",
                           G_CALLBACK(+[](FindBar* self) { self->count(); }), find);
  g_signal_connect(find->entry, "key-press-event", G_CALLBACK(on_entry_key), find);
  g_signal_connect(find->bar, "key-press-event", G_CALLBACK(on_bar_key), find);
  g_signal_connect_swapped(previous, "clicked",
                           G_CALLBACK(+[](FindBar* self) { self->step(true); }), find);
  g_signal_connect_swapped(next, "clicked", G_CALLBACK(+[](FindBar* self) { self->step(false); }),
                           find);
  g_signal_connect_swapped(close, "clicked", G_CALLBACK(+[](FindBar* self) { self->close(); }),
                           find);
  g_signal_connect(find->finder.get(), "counted-matches", G_CALLBACK(on_counted), find);
  g_signal_connect(find->finder.get(), "found-text", G_CALLBACK(on_found), find);
  g_signal_connect(find->finder.get(), "failed-to-find-text", G_CALLBACK(on_not_found), find);

  // Directly above the web view, below any menu bar.
  gtk_box_pack_end(GTK_BOX(window.box), find->bar, FALSE, FALSE, 0);
  g_object_set_data_full(G_OBJECT(web_view), FIND_BAR_KEY, find,
                         [](gpointer data) { delete static_cast<FindBar*>(data); });
  return *find;
}

}  // namespace

void open_find_bar(Window& window) {
  FindBar& find = find_bar_of(window);
  const bool shown = gtk_widget_get_visible(find.bar);
  gtk_widget_show_all(find.bar);
  gtk_widget_grab_focus(find.entry);  // selects the text, so typing replaces it
  if (!shown && find.has_text()) find.count();
}

void find_again(Window& window, bool backwards) {
  FindBar& find = find_bar_of(window);
  if (!find.has_text()) return open_find_bar(window);
  if (!gtk_widget_get_visible(find.bar)) {
    gtk_widget_show_all(find.bar);
    find.count();
  }
  find.step(backwards);
}

}  // namespace platform::backend
