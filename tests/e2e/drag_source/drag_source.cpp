// SPDX-License-Identifier: MIT
// "Another program" for drop tests: a window at the top-left corner whose
// button drags file URIs (the arguments). Prints "data requested" when a
// drop target asks for the files, "action copy" or "action none" whenever the
// target under the pointer changes its answer (the pointer shows it; none, the
// "cannot drop" pointer, until a target answers), and "dropped" or "not
// dropped" at the end. With --once first, it ends after that.
#include <gtk/gtk.h>

#include <cstdio>
#include <string_view>

namespace {

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint,
                      gpointer uri) {
  std::puts("data requested");
  std::fflush(stdout);
  gtk_selection_data_set_uris(data, static_cast<gchar**>(uri));
}

void say(const char* line) {
  std::puts(line);
  std::fflush(stdout);
}

void on_action_changed(GdkDragContext*, GdkDragAction action, gpointer) {
  say(action == GDK_ACTION_COPY ? "action copy" : action == 0 ? "action none" : "action other");
}

void on_drag_begin(GtkWidget*, GdkDragContext* context, gpointer) {
  g_signal_connect(context, "action-changed", G_CALLBACK(on_action_changed), nullptr);
}

bool failed = false;

gboolean on_drag_failed(GtkWidget*, GdkDragContext*, GtkDragResult, gpointer) {
  failed = true;
  say("not dropped");
  return TRUE;  // no animation back to the source
}

bool once = false;

void on_drag_end(GtkWidget*, GdkDragContext*, gpointer) {
  if (!failed) say("dropped");
  failed = false;
  if (once) gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  once = argc > 1 && std::string_view(argv[1]) == "--once";
  if (once) {
    --argc;
    ++argv;
  }
  if (argc < 2) {
    std::fputs("usage: drag-source [--once] FILE-URI...\n", stderr);
    return 2;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  GtkWidget* button = gtk_button_new_with_label("drag me");
  gtk_drag_source_set(button, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_source_add_uri_targets(button);
  g_signal_connect(button, "drag-data-get", G_CALLBACK(on_drag_data_get), argv + 1);
  g_signal_connect(button, "drag-begin", G_CALLBACK(on_drag_begin), nullptr);
  g_signal_connect(button, "drag-failed", G_CALLBACK(on_drag_failed), nullptr);
  g_signal_connect(button, "drag-end", G_CALLBACK(on_drag_end), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_container_add(GTK_CONTAINER(window), button);
  gtk_widget_show_all(window);
  gtk_main();
}
