// SPDX-License-Identifier: MIT
// Monitors and the pointer, in physical pixels.
#include <vector>

#include "backend_gtk.h"

namespace platform::backend {

namespace {

Monitor monitor_info(GdkMonitor* monitor, GdkMonitor* primary) {
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry;
  GdkRectangle work_area;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work_area);
  const char* model = gdk_monitor_get_model(monitor);
  return Monitor{
      .name = model == nullptr ? "" : model,
      .position = {physical(geometry.x, scale), physical(geometry.y, scale)},
      .size = {physical_extent(geometry.width, scale), physical_extent(geometry.height, scale)},
      .work_position = {physical(work_area.x, scale), physical(work_area.y, scale)},
      .work_size = {physical_extent(work_area.width, scale),
                    physical_extent(work_area.height, scale)},
      .scale_factor = static_cast<double>(scale),
      .primary = monitor == primary,
  };
}

GdkMonitor* primary_monitor(GdkDisplay* display) {
  return gdk_display_get_primary_monitor(display);
}

}  // namespace

std::vector<Monitor> GtkBackend::monitors() {
  std::vector<Monitor> list;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return list;
  GdkMonitor* primary = primary_monitor(display);
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) {
      list.push_back(monitor_info(monitor, primary));
    }
  }
  return list;
}

std::optional<Monitor> Window::monitor() {
  GdkDisplay* display = gdk_display_get_default();
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(this->window.get()));
  if (display == nullptr || native == nullptr) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, native);
  if (monitor == nullptr) return std::nullopt;
  return monitor_info(monitor, primary_monitor(display));
}

std::optional<PhysicalPosition> GtkBackend::cursor_position() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display == nullptr ? nullptr : gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat == nullptr ? nullptr : gdk_seat_get_pointer(seat);
  if (pointer == nullptr) return std::nullopt;
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  const int scale = monitor == nullptr ? 1 : gdk_monitor_get_scale_factor(monitor);
  return PhysicalPosition{physical(x, scale), physical(y, scale)};
}

}  // namespace platform::backend
