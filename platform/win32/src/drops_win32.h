// SPDX-License-Identifier: MIT
// Drags from other programs over the window and its web view. The engine's
// own drop targets give way to the binding's, so the engine never sees such a
// drag: a document that listens for drag events gets them from the core, with
// the files' paths; for every other one nothing is read of the drag and the
// pointer shows that nothing can be dropped.
#pragma once

#include <oleidl.h>
#include <windows.h>
#include <wrl/client.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/backend.h"

namespace platform::win32 {

class DropTarget;

class ForeignDrops {
 public:
  // Where the web view's top-left corner is, in the parent's client area.
  using WebViewOrigin = std::function<POINT()>;

  // Takes the drags over `parent` and every window of this process inside it,
  // for `events`, until the object goes or each window inside is destroyed.
  // The object goes before `parent` does.
  ForeignDrops(HWND parent, WebViewEvents& events, WebViewOrigin origin);
  ForeignDrops(const ForeignDrops&) = delete;
  ForeignDrops& operator=(const ForeignDrops&) = delete;
  // Gives the windows still there back; a drag under way hears no more.
  ~ForeignDrops();

 private:
  static LRESULT CALLBACK revoke_on_destroy(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam,
                                            UINT_PTR id, DWORD_PTR data);
  void take(HWND window);
  void give_back(HWND window);

  HWND parent_;
  Microsoft::WRL::ComPtr<DropTarget> target_;
  std::vector<HWND> windows_;
};

}  // namespace platform::win32
