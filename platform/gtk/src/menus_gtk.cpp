// SPDX-License-Identifier: MIT
// Menu bars and pop-up menus, built from the core's menu views.
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "backend_gtk.h"

namespace platform::backend {

using gtk::GObjectPtr;

namespace {

// GDK's names for the canonical keys of parse_accelerator that are not
// letters, digits or function keys.
constexpr std::array<std::pair<std::string_view, const char*>, 24> KEY_NAMES = {{
    {"Enter", "Return"},   {"Escape", "Escape"},       {"Space", "space"},
    {"Tab", "Tab"},        {"Backspace", "BackSpace"}, {"Delete", "Delete"},
    {"Insert", "Insert"},  {"Home", "Home"},           {"End", "End"},
    {"PageUp", "Page_Up"}, {"PageDown", "Page_Down"},  {"Up", "Up"},
    {"Down", "Down"},      {"Left", "Left"},           {"Right", "Right"},
    {"Plus", "plus"},      {"Minus", "minus"},         {"Comma", "comma"},
    {"Period", "period"},  {"Slash", "slash"},         {"Semicolon", "semicolon"},
    {"Equal", "equal"},    {"Quote", "apostrophe"},    {"PrintScreen", "Print"},
}};

guint keyval_of(const Accelerator& accelerator) {
  const std::string& key = accelerator.key;
  if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z') {
    return gdk_unicode_to_keyval(static_cast<guint32>(key[0] - 'A' + 'a'));
  }
  for (const auto& [name, gdk_name] : KEY_NAMES) {
    if (key == name) return gdk_keyval_from_name(gdk_name);
  }
  if (key == "BracketLeft") return GDK_KEY_bracketleft;
  if (key == "BracketRight") return GDK_KEY_bracketright;
  if (key == "Backslash") return GDK_KEY_backslash;
  if (key == "Backquote") return GDK_KEY_grave;
  return gdk_keyval_from_name(key.c_str());  // digits and F1-F24 keep their names
}

GdkModifierType modifiers_of(const Accelerator& accelerator) {
  namespace mods = accelerator_modifiers;
  unsigned mask = 0;
  if (accelerator.modifiers & mods::CTRL) mask |= GDK_CONTROL_MASK;
  if (accelerator.modifiers & mods::SHIFT) mask |= GDK_SHIFT_MASK;
  if (accelerator.modifiers & mods::ALT) mask |= GDK_MOD1_MASK;
  if (accelerator.modifiers & mods::SUPER) mask |= GDK_SUPER_MASK;
  return static_cast<GdkModifierType>(mask);
}

GObjectPtr<GdkPixbuf> menu_icon(const RgbaImage& image) {
  auto pixbuf = pixbuf_of(image);
  if (!pixbuf) return {};
  int size = 16;
  gtk_icon_size_lookup(GTK_ICON_SIZE_MENU, &size, nullptr);
  return GObjectPtr<GdkPixbuf>::adopt(
      gdk_pixbuf_scale_simple(pixbuf.get(), size, size, GDK_INTERP_BILINEAR));
}

void toggle_fullscreen(GtkWindow* window) {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  if (native != nullptr && (gdk_window_get_state(native) & GDK_WINDOW_STATE_FULLSCREEN)) {
    gtk_window_unfullscreen(window);
  } else {
    gtk_window_fullscreen(window);
  }
}

void run_predefined(Window& window, PredefinedAction action) {
  WebKitWebView* web_view = window.web_view.get();
  GtkWindow* gtk_window = window.window.get();
  switch (action) {
    case PredefinedAction::Undo:
      return webkit_web_view_execute_editing_command(web_view, WEBKIT_EDITING_COMMAND_UNDO);
    case PredefinedAction::Redo:
      return webkit_web_view_execute_editing_command(web_view, WEBKIT_EDITING_COMMAND_REDO);
    case PredefinedAction::Cut:
      return webkit_web_view_execute_editing_command(web_view, WEBKIT_EDITING_COMMAND_CUT);
    case PredefinedAction::Copy:
      return webkit_web_view_execute_editing_command(web_view, WEBKIT_EDITING_COMMAND_COPY);
    case PredefinedAction::Paste:
      return webkit_web_view_execute_editing_command(web_view, WEBKIT_EDITING_COMMAND_PASTE);
    case PredefinedAction::SelectAll:
      return webkit_web_view_execute_editing_command(web_view, WEBKIT_EDITING_COMMAND_SELECT_ALL);
    case PredefinedAction::Minimize:
      return gtk_window_iconify(gtk_window);
    case PredefinedAction::Maximize:
      return window.toggle_maximize();
    case PredefinedAction::Fullscreen:
      return toggle_fullscreen(gtk_window);
    case PredefinedAction::CloseWindow:
      return gtk_window_close(gtk_window);
    case PredefinedAction::Quit:
    case PredefinedAction::None:
      return;
  }
}

// What an item's "activate" handler needs; freed with the item.
struct ItemData {
  std::uint64_t id = 0;
  PredefinedAction action = PredefinedAction::None;
  Window* window = nullptr;
  std::shared_ptr<MenuActivated> activated;
};

struct PendingActivation {
  std::uint64_t id = 0;
  std::shared_ptr<MenuActivated> activated;
};

void on_item_activate(GtkMenuItem*, gpointer item_data) {
  auto* item = static_cast<ItemData*>(item_data);
  run_predefined(*item->window, item->action);
  // The core may rebuild the menus, so it hears of the activation only once
  // GTK has finished with this one.
  auto* pending = new PendingActivation{item->id, item->activated};
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer activation_data) -> gboolean {
        auto* activation = static_cast<PendingActivation*>(activation_data);
        (*activation->activated)(activation->id);
        return G_SOURCE_REMOVE;
      },
      pending,
      [](gpointer activation_data) { delete static_cast<PendingActivation*>(activation_data); });
}

struct MenuBuild {
  Window& window;
  std::shared_ptr<MenuActivated> activated;
  GtkAccelGroup* accelerators;  // nullptr: accelerators are only shown
};

GtkWidget* build_menu(const MenuView& menu, const MenuBuild& build);

GtkWidget* labelled_item(const MenuView& view) {
  if (view.kind == MenuItemKind::Check)
    return gtk_check_menu_item_new_with_label(view.text.c_str());
  if (!view.icon) return gtk_menu_item_new_with_label(view.text.c_str());
  GtkWidget* item = gtk_menu_item_new();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  if (auto pixbuf = menu_icon(*view.icon)) {
    gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(pixbuf.get()), FALSE, FALSE, 0);
  }
  GtkWidget* label = gtk_accel_label_new(view.text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
  gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(item), box);
  return item;
}

GtkAccelLabel* accel_label_of(GtkWidget* item) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
  if (GTK_IS_ACCEL_LABEL(child)) return GTK_ACCEL_LABEL(child);
  if (GTK_IS_CONTAINER(child)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(child));
    GtkAccelLabel* found = nullptr;
    for (GList* it = children; it != nullptr && found == nullptr; it = it->next) {
      if (GTK_IS_ACCEL_LABEL(it->data)) found = GTK_ACCEL_LABEL(it->data);
    }
    g_list_free(children);
    return found;
  }
  return nullptr;
}

GtkWidget* build_item(const MenuView& view, const MenuBuild& build) {
  if (view.kind == MenuItemKind::Separator) return gtk_separator_menu_item_new();
  GtkWidget* item = labelled_item(view);
  gtk_widget_set_sensitive(item, view.enabled);
  // Before "activate" is connected: setting the state activates the item.
  if (view.kind == MenuItemKind::Check) {
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), view.checked);
  }
  if (view.kind == MenuItemKind::Submenu) {
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), build_menu(view, build));
    return item;
  }
  if (view.accelerator) {
    const guint key = keyval_of(*view.accelerator);
    const GdkModifierType mods = modifiers_of(*view.accelerator);
    if (key != 0 && build.accelerators != nullptr) {
      gtk_widget_add_accelerator(item, "activate", build.accelerators, key, mods,
                                 GTK_ACCEL_VISIBLE);
    } else if (GtkAccelLabel* label = accel_label_of(item); key != 0 && label != nullptr) {
      gtk_accel_label_set_accel(label, key, mods);
    }
  }
  auto* data = new ItemData{view.id, view.action, &build.window, build.activated};
  g_signal_connect_data(
      item, "activate", G_CALLBACK(on_item_activate), data,
      [](gpointer item_data, GClosure*) { delete static_cast<ItemData*>(item_data); },
      GConnectFlags{});
  return item;
}

GtkWidget* build_menu(const MenuView& menu, const MenuBuild& build) {
  GtkWidget* shell = gtk_menu_new();
  if (build.accelerators != nullptr) gtk_menu_set_accel_group(GTK_MENU(shell), build.accelerators);
  for (const MenuView& child : menu.children) {
    gtk_menu_shell_append(GTK_MENU_SHELL(shell), build_item(child, build));
  }
  return shell;
}

}  // namespace

void Window::set_menu(const MenuView* menu, MenuActivated on_activate) {
  if (menu_bar != nullptr) {
    gtk_widget_destroy(menu_bar);
    menu_bar = nullptr;
  }
  if (menu != nullptr) {
    if (!menu_accelerators) {
      menu_accelerators = GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
      gtk_window_add_accel_group(this->window.get(), menu_accelerators.get());
    }
    const MenuBuild build{*this, std::make_shared<MenuActivated>(std::move(on_activate)),
                          menu_accelerators.get()};
    GtkWidget* bar = gtk_menu_bar_new();
    for (const MenuView& child : menu->children) {
      gtk_menu_shell_append(GTK_MENU_SHELL(bar), build_item(child, build));
    }
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    gtk_widget_show_all(bar);
    menu_bar = bar;
  }
  // GTK lays the window out again at its next frame, and until then the web
  // view keeps its old allocation, which a geometry query would answer. Lay
  // out now, as SetMenu on Windows resizes the client area before it returns.
  gtk_container_check_resize(GTK_CONTAINER(this->window.get()));
}

Result<void> Window::popup_menu(const MenuView& menu, std::optional<LogicalPosition> at,
                                MenuActivated on_activate) {
  const MenuBuild build{*this, std::make_shared<MenuActivated>(std::move(on_activate)), nullptr};
  GtkWidget* popup = build_menu(menu, build);
  gtk_menu_attach_to_widget(GTK_MENU(popup), GTK_WIDGET(this->window.get()), nullptr);
  // The menu goes once it has closed; a reference keeps it valid until then
  // even when its window is destroyed first.
  g_object_ref_sink(popup);
  g_signal_connect(popup, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
                     g_idle_add_full(
                         G_PRIORITY_DEFAULT,
                         [](gpointer data) -> gboolean {
                           gtk_widget_destroy(GTK_WIDGET(data));
                           return G_SOURCE_REMOVE;
                         },
                         g_object_ref(shell), g_object_unref);
                   }),
                   nullptr);
  gtk_widget_show_all(popup);
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(this->window.get()));
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display == nullptr ? nullptr : gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat == nullptr ? nullptr : gdk_seat_get_pointer(seat);
  if (native == nullptr || pointer == nullptr) {
    gtk_widget_destroy(popup);
    g_object_unref(popup);
    return fail("the window cannot show a menu");
  }
  // A command is no input event, so the menu gets one to take its grab with.
  GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
  trigger->button.window = GDK_WINDOW(g_object_ref(native));
  trigger->button.time = GDK_CURRENT_TIME;
  gdk_event_set_device(trigger, pointer);
  if (at) {
    GdkRectangle point{static_cast<int>(std::lround(at->x)), static_cast<int>(std::lround(at->y)),
                       1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(popup), native, &point, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, trigger);
  } else {
    gtk_menu_popup_at_pointer(GTK_MENU(popup), trigger);
  }
  gdk_event_free(trigger);
  const bool shown = gtk_widget_get_visible(popup) != FALSE;
  if (!shown) gtk_widget_destroy(popup);
  g_object_unref(popup);
  if (!shown) return fail("the menu could not be shown");
  return {};
}

}  // namespace platform::backend
