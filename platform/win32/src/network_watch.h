// SPDX-License-Identifier: MIT
// Tells a window when the system's network interfaces change (a cable, a
// wireless network or an address comes or goes), so a failed load can be
// tried again at once instead of at the end of its back-off.
#pragma once

#include <windows.h>

namespace platform::win32 {

class NetworkWatch {
 public:
  // Posts `message` to `window` from the system's notification thread on
  // every change. Where the system offers no notification it watches nothing
  // and says nothing: the back-off still retries.
  NetworkWatch(HWND window, UINT message);
  ~NetworkWatch();
  NetworkWatch(const NetworkWatch&) = delete;
  NetworkWatch& operator=(const NetworkWatch&) = delete;

  struct Target {
    HWND window;
    UINT message;
  };

 private:
  Target target_;
  HANDLE handle_ = nullptr;
};

}  // namespace platform::win32
