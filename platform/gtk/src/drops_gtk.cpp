// SPDX-License-Identifier: MIT
#include "drops_gtk.h"

#include <cmath>

#include "backend_gtk.h"

namespace platform::backend {
namespace {

using gtk::GObjectPtr;

constexpr GdkDragAction NO_DROP = static_cast<GdkDragAction>(0);

bool foreign(GdkDragContext* context) { return gtk_drag_get_source_widget(context) == nullptr; }

PhysicalPosition physical(GtkWidget* widget, gint x, gint y) {
  const gint scale = gtk_widget_get_scale_factor(widget);
  return {std::int64_t{x} * scale, std::int64_t{y} * scale};
}

GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

bool offers_uris(GdkDragContext* context) {
  for (GList* target = gdk_drag_context_list_targets(context); target != nullptr;
       target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list()) return true;
  }
  return false;
}

std::uint64_t next_serial() {
  static std::uint64_t serial = 0;
  return ++serial;
}

void tell(Window& window, DragEvent::Kind kind) {
  const ForeignDrag& drag = window.foreign_drag;
  const bool with_paths = kind == DragEvent::Kind::Enter || kind == DragEvent::Kind::Drop;
  window.events.drag({kind, with_paths ? drag.paths : std::vector<std::string>{}, drag.position});
}

void finish_drop(Window& window) {
  ForeignDrag& drag = window.foreign_drag;
  if (!drag.entered) {
    drag.entered = true;
    tell(window, DragEvent::Kind::Enter);
  }
  tell(window, DragEvent::Kind::Drop);
  gtk_drag_finish(drag.context.get(), TRUE, FALSE, drag.drop_time);
  drag = {};
}

// Starts following `context` when it is a drag the window has not seen yet.
ForeignDrag& follow(Window& window, GdkDragContext* context) {
  ForeignDrag& drag = window.foreign_drag;
  if (drag.context.get() == context) return drag;
  drag = {};
  drag.context = GObjectPtr<GdkDragContext>::retain(context);
  drag.serial = next_serial();
  drag.takes = window.events.takes_drops();
  return drag;
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                   gpointer data) {
  if (!foreign(context)) return FALSE;  // a drag within the page is the engine's
  Window& window = *static_cast<Window*>(data);
  const bool fresh = window.foreign_drag.context.get() != context;
  ForeignDrag& drag = follow(window, context);
  drag.position = physical(widget, x, y);
  if (!drag.takes) {
    gdk_drag_status(context, NO_DROP, time);
    return TRUE;
  }
  if (fresh && offers_uris(context)) {
    // The answer comes with the paths; until then the source waits.
    drag.reading = true;
    gtk_drag_get_data(widget, context, uri_list(), time);
    return TRUE;
  }
  if (drag.reading) return TRUE;
  tell(window, drag.entered ? DragEvent::Kind::Over : DragEvent::Kind::Enter);
  drag.entered = true;
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void on_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                      GtkSelectionData* selection, guint, guint time, gpointer data) {
  if (!foreign(context)) return;
  // The engine never asks for a foreign drag's data: this answers the shell.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  Window& window = *static_cast<Window*>(data);
  ForeignDrag& drag = window.foreign_drag;
  if (drag.context.get() != context || !drag.reading) return;
  drag.reading = false;
  if (gchar** uris = gtk_selection_data_get_uris(selection)) {
    for (gchar** uri = uris; *uri != nullptr; ++uri) {
      // Only local files have a path the page could use.
      if (gtk::GCharPtr path{g_filename_from_uri(*uri, nullptr, nullptr)}) {
        drag.paths.emplace_back(path.get());
      }
    }
    g_strfreev(uris);
  }
  if (drag.dropped) {
    finish_drop(window);
    return;
  }
  drag.entered = true;
  tell(window, DragEvent::Kind::Enter);
  gdk_drag_status(context, GDK_ACTION_COPY, time);
}

struct PendingLeave {
  GObjectPtr<WebKitWebView> web_view;
  std::uint64_t serial;
};

// GTK reports a leave before every drop as well, so a leave counts only once
// no drop followed it.
gboolean leave_unless_dropped(gpointer data) {
  auto* pending = static_cast<PendingLeave*>(data);
  Window* window = window_of_view(pending->web_view.get());
  if (window != nullptr && window->foreign_drag.serial == pending->serial) {
    if (window->foreign_drag.entered) tell(*window, DragEvent::Kind::Leave);
    window->foreign_drag = {};
  }
  return G_SOURCE_REMOVE;
}

void on_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
  if (!foreign(context)) return;
  // The engine never saw the drag come.
  g_signal_stop_emission_by_name(widget, "drag-leave");
  Window& window = *static_cast<Window*>(data);
  if (window.foreign_drag.context.get() != context) return;
  auto* pending = new PendingLeave{GObjectPtr<WebKitWebView>::retain(window.web_view.get()),
                                   window.foreign_drag.serial};
  g_idle_add_full(G_PRIORITY_DEFAULT, leave_unless_dropped, pending,
                  [](gpointer p) { delete static_cast<PendingLeave*>(p); });
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                 gpointer data) {
  if (!foreign(context)) return FALSE;
  Window& window = *static_cast<Window*>(data);
  ForeignDrag& drag = follow(window, context);
  drag.serial = next_serial();  // the leave before it is void
  drag.position = physical(widget, x, y);
  drag.drop_time = time;
  if (!drag.takes) {
    gtk_drag_finish(context, FALSE, FALSE, time);
    drag = {};
    return TRUE;
  }
  drag.dropped = true;
  if (!drag.reading) finish_drop(window);
  return TRUE;
}

}  // namespace

void watch_foreign_drags(Window& window) {
  GtkWidget* view = GTK_WIDGET(window.web_view.get());
  // Connected before the engine's own handlers, which then never see the drag.
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), &window);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data_received), &window);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), &window);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), &window);
}

}  // namespace platform::backend
