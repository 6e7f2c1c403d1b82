// SPDX-License-Identifier: MIT
// Monitors and the pointer's position.
#include <windows.h>

#include <utility>
#include <vector>

#include "backend_win32.h"
#include "dpi.h"
#include "platform/win32_util.h"
#include "window_impl.h"

namespace platform::backend {
namespace {

using win32::extent;
using win32::narrow;
using win32::scale_of;

std::optional<Monitor> monitor_info(HMONITOR handle) {
  MONITORINFOEXW info{};
  info.cbSize = sizeof(info);
  if (!handle || !GetMonitorInfoW(handle, &info)) return std::nullopt;
  const RECT& area = info.rcMonitor;
  const RECT& work = info.rcWork;
  return Monitor{
      .name = narrow(info.szDevice),
      .position = {area.left, area.top},
      .size = {extent(area.left, area.right), extent(area.top, area.bottom)},
      .work_position = {work.left, work.top},
      .work_size = {extent(work.left, work.right), extent(work.top, work.bottom)},
      .scale_factor = scale_of(win32::monitor_dpi(handle)),
      .primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0,
  };
}

}  // namespace

std::vector<Monitor> Win32Backend::monitors() {
  std::vector<Monitor> list;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR handle, HDC, LPRECT, LPARAM data) -> BOOL {
        if (auto monitor = monitor_info(handle)) {
          reinterpret_cast<std::vector<Monitor>*>(data)->push_back(std::move(*monitor));
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&list));
  return list;
}

std::optional<Monitor> Window::monitor() {
  if (!hwnd) return std::nullopt;
  return monitor_info(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONULL));
}

std::optional<PhysicalPosition> Win32Backend::cursor_position() {
  POINT point{};
  if (!GetCursorPos(&point)) return std::nullopt;
  return PhysicalPosition{point.x, point.y};
}

}  // namespace platform::backend
