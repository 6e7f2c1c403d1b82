// SPDX-License-Identifier: MIT
// Small helpers for code that calls the Windows API: text conversion, error text and
// owning wrappers for the handles it uses.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace platform::win32 {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The system's text for an error code, e.g. "Access is denied. (os error 5)".
std::string error_text(DWORD code);
std::string last_error_text();

// Owns a handle of pointer type H and releases it with Close.
template <class H, auto Close>
struct HandleCloser {
  using pointer = H;
  void operator()(H handle) const noexcept {
    if (handle) Close(handle);
  }
};
template <class H, auto Close>
using Owned = std::unique_ptr<std::remove_pointer_t<H>, HandleCloser<H, Close>>;

using OwnedIcon = Owned<HICON, DestroyIcon>;
using OwnedBitmap = Owned<HBITMAP, DeleteObject>;
using OwnedDc = Owned<HDC, DeleteDC>;
using OwnedModule = Owned<HMODULE, FreeLibrary>;
using OwnedHandle = Owned<HANDLE, CloseHandle>;

// A DC of the whole screen, released with ReleaseDC.
struct ScreenDcReleaser {
  void operator()(HDC dc) const noexcept { ReleaseDC(nullptr, dc); }
};
using ScreenDc = std::unique_ptr<std::remove_pointer_t<HDC>, ScreenDcReleaser>;

// GetProcAddress with the function's own type.
template <class F>
F* find_function(HMODULE module, const char* name) {
  if (!module) return nullptr;
  return reinterpret_cast<F*>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace platform::win32
