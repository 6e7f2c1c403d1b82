// SPDX-License-Identifier: MIT
#include "keys_gtk.h"

#include "find_bar_gtk.h"
#include "platform/engine_settings.h"
#include "print_gtk.h"

namespace platform::backend {
namespace {

enum class KeyCommand { None, Find, FindNext, FindPrevious, Print, Reload, Back, Forward };

KeyCommand command_of(const GdkEventKey& event) {
  const guint modifiers = event.state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK |
                                         GDK_SUPER_MASK | GDK_META_MASK);
  const guint key = gdk_keyval_to_lower(event.keyval);
  if (modifiers == GDK_CONTROL_MASK) {
    if (key == GDK_KEY_f) return KeyCommand::Find;
    if (key == GDK_KEY_p) return KeyCommand::Print;
    if (key == GDK_KEY_r) return KeyCommand::Reload;
  }
  if (key == GDK_KEY_F3) {
    if (modifiers == 0) return KeyCommand::FindNext;
    if (modifiers == GDK_SHIFT_MASK) return KeyCommand::FindPrevious;
  }
  if (key == GDK_KEY_F5 && modifiers == 0) return KeyCommand::Reload;
  // X keymaps often give Alt the Meta modifier as well.
  if ((modifiers & ~GDK_META_MASK) == GDK_MOD1_MASK) {
    if (key == GDK_KEY_Left || key == GDK_KEY_KP_Left) return KeyCommand::Back;
    if (key == GDK_KEY_Right || key == GDK_KEY_KP_Right) return KeyCommand::Forward;
  }
  return KeyCommand::None;
}

// The engine dispatches a key the page did not consume through GTK a second
// time; connected after the engine's handler, this sees exactly those keys.
gboolean on_key_left_by_page(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto& window = *static_cast<Window*>(data);
  switch (command_of(*event)) {
    case KeyCommand::None:
      return FALSE;
    case KeyCommand::Find:
      open_find_bar(window);
      return TRUE;
    case KeyCommand::FindNext:
      find_again(window, false);
      return TRUE;
    case KeyCommand::FindPrevious:
      find_again(window, true);
      return TRUE;
    case KeyCommand::Print:
      print_page(window);
      return TRUE;
    case KeyCommand::Reload:
      webkit_web_view_reload(window.web_view.get());
      return TRUE;
    case KeyCommand::Back:
      if (webkit_web_view_can_go_back(window.web_view.get())) {
        webkit_web_view_go_back(window.web_view.get());
      }
      return TRUE;
    case KeyCommand::Forward:
      if (webkit_web_view_can_go_forward(window.web_view.get())) {
        webkit_web_view_go_forward(window.web_view.get());
      }
      return TRUE;
  }
  return FALSE;
}

// Back and forward go before the page: the engine spends Alt with an arrow
// on scrolling, so they would never come back unconsumed.
gboolean on_history_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  const KeyCommand command = command_of(*event);
  if (command != KeyCommand::Back && command != KeyCommand::Forward) return FALSE;
  return on_key_left_by_page(nullptr, event, data);
}

}  // namespace

void watch_accelerator_keys(Window& window) {
  if (!engine_setting(EngineSetting::BrowserAcceleratorKeys)) return;
  g_signal_connect(window.web_view.get(), "key-press-event", G_CALLBACK(on_history_key), &window);
  g_signal_connect_after(window.web_view.get(), "key-press-event", G_CALLBACK(on_key_left_by_page),
                         &window);
}

}  // namespace platform::backend
