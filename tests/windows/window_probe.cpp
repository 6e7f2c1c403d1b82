// SPDX-License-Identifier: MIT
// Test program built on the platform library: creates windows and reads icons
// the way the shell does, and prints what it finds as key=value lines.
//   window_probe inspect TITLE     geometry and minimum size of another program's window
//                                  TITLE, which it then closes
//   window_probe default-icon      the default window icon of this executable
//   window_probe group-icon DLL    icon group 32512 of a resource DLL at 32 x 32
//   window_probe read-dialog TITLE the controls of the visible top-level window TITLE
#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/backend.h"
#include "platform/win32/icon.h"
#include "platform/win32/native_window.h"

namespace {

using namespace platform;

void print_rect(const char* key, const RECT& r) {
  std::printf("%s=%ld,%ld,%ld,%ld\n", key, r.left, r.top, r.right, r.bottom);
}

void print_image(const RgbaImage& image) {
  std::printf("size=%ux%u\nrgba=", image.width, image.height);
  for (std::uint8_t byte : image.rgba) std::printf("%02x", byte);
  std::printf("\n");
}

// The geometry of another program's window, then its minimum size, then
// asks it to close.
int inspect_window(const wchar_t* title) {
  HWND hwnd = nullptr;
  for (int i = 0; i < 1200 && !hwnd; ++i) {  // up to 2 minutes on a loaded machine
    hwnd = FindWindowW(nullptr, title);
    if (!hwnd || !IsWindowVisible(hwnd)) {
      hwnd = nullptr;
      Sleep(100);
    }
  }
  if (!hwnd) {
    std::printf("error=no visible window titled %ls\n", title);
    return 1;
  }
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
  print_rect("work_area", monitor.rcWork);
  RECT rect{};
  GetWindowRect(hwnd, &rect);
  print_rect("window_rect", rect);
  GetClientRect(hwnd, &rect);
  print_rect("client_rect", rect);
  wchar_t text[64] = {};
  GetWindowTextW(hwnd, text, 64);
  std::printf("title=%ls\n", text);
  std::printf("visible=%d\n", IsWindowVisible(hwnd) ? 1 : 0);

  // Resizes from outside go through the window's own minimum, as the user's do.
  SetWindowPos(hwnd, nullptr, 0, 0, 200, 100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  GetClientRect(hwnd, &rect);
  print_rect("client_after_shrink", rect);
  std::fflush(stdout);
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  return 0;
}

int default_icon() {
  const auto image = win32::read_executable_icon();
  if (!image) {
    std::printf("error=no default window icon\n");
    return 1;
  }
  print_image(*image);
  return 0;
}

int group_icon(const wchar_t* dll) {
  const HMODULE module =
      LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!module) {
    std::printf("error=cannot load %ls\n", dll);
    return 1;
  }
  const auto image = win32::read_group_icon(module, win32::DEFAULT_ICON_GROUP, 32, 32);
  FreeLibrary(module);
  if (!image) {
    std::printf("error=%s\n", image.error().description.c_str());
    return 0;
  }
  print_image(*image);
  return 0;
}

BOOL CALLBACK print_control(HWND control, LPARAM) {
  wchar_t class_name[64] = {};
  GetClassNameW(control, class_name, 64);
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  std::string escaped;
  for (wchar_t c : text) {
    if (c == L'\n') {
      escaped += "\\n";
    } else if (c < 0x80) {
      escaped += static_cast<char>(c);
    } else {
      escaped += '?';
    }
  }
  std::printf("control=%ls|%s\n", class_name, escaped.c_str());
  return TRUE;
}

int read_dialog(const wchar_t* title) {
  const HWND dialog = FindWindowW(nullptr, title);
  if (!dialog || !IsWindowVisible(dialog)) {
    std::printf("error=no visible window titled %ls\n", title);
    return 1;
  }
  EnumChildWindows(dialog, print_control, 0);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring_view command = argc > 1 ? argv[1] : L"";
  if (command == L"inspect" && argc > 2) return inspect_window(argv[2]);
  if (command == L"default-icon") return default_icon();
  if (command == L"group-icon" && argc > 2) return group_icon(argv[2]);
  if (command == L"read-dialog" && argc > 2) return read_dialog(argv[2]);
  std::fprintf(
      stderr,
      "usage: window_probe inspect TITLE | default-icon | group-icon DLL | read-dialog TITLE\n");
  return 2;
}
