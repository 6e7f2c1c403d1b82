// SPDX-License-Identifier: MIT
#include "keys_gtk.h"

#include "find_bar_gtk.h"
#include "platform/engine_settings.h"
#include "print_gtk.h"

namespace platform::backend {
namespace {

enum class KeyCommand { None, Find, FindNext, FindPrevious, Print, Reload };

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
  }
  return FALSE;
}

}  // namespace

void watch_accelerator_keys(Window& window) {
  if (!engine_setting(EngineSetting::BrowserAcceleratorKeys)) return;
  g_signal_connect_after(window.web_view.get(), "key-press-event", G_CALLBACK(on_key_left_by_page),
                         &window);
}

}  // namespace platform::backend
