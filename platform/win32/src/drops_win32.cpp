// SPDX-License-Identifier: MIT
#include "drops_win32.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <string>

#include "com.h"

namespace platform::win32 {

// One target for the window and the web view's windows; OLE tells it of a
// drag over any of them. The window thread is an STA, so every call comes on it.
class DropTarget final : public ComObject<IDropTarget> {
 public:
  DropTarget(HWND parent, WebViewEvents& events, ForeignDrops::WebViewOrigin origin)
      : parent_(parent), events_(&events), origin_(std::move(origin)) {}

  // The web view is gone: a drag under way is refused from now on.
  void forget() {
    events_ = nullptr;
    origin_ = nullptr;
  }

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL point,
                                      DWORD* effect) override {
    if (!effect) return E_INVALIDARG;
    entered_ = false;
    paths_.clear();
    takes_ = events_ && events_->takes_drops();
    if (!takes_) {
      // Not even the formats offered are looked at.
      *effect = DROPEFFECT_NONE;
      return S_OK;
    }
    paths_ = paths_of(data);
    entered_ = true;
    tell(DragEvent::Kind::Enter, point);
    *effect = answer(*effect);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL point, DWORD* effect) override {
    if (!effect) return E_INVALIDARG;
    if (!takes_ || !events_) {
      *effect = DROPEFFECT_NONE;
      return S_OK;
    }
    tell(DragEvent::Kind::Over, point);
    *effect = answer(*effect);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE DragLeave() override {
    if (entered_ && events_) events_->drag({DragEvent::Kind::Leave, {}, {}});
    reset();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Drop(IDataObject*, DWORD, POINTL point, DWORD* effect) override {
    if (!effect) return E_INVALIDARG;
    if (!takes_ || !events_) {
      *effect = DROPEFFECT_NONE;
      reset();
      return S_OK;
    }
    tell(DragEvent::Kind::Drop, point);
    *effect = answer(*effect);
    reset();
    return S_OK;
  }

 private:
  static DWORD answer(DWORD allowed) { return allowed & DROPEFFECT_COPY; }

  // The files of a drag, from CF_HDROP; none when it offers no files.
  static std::vector<std::string> paths_of(IDataObject* data) {
    std::vector<std::string> paths;
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (!data || FAILED(data->GetData(&format, &medium))) return paths;
    if (auto* drop = static_cast<HDROP>(GlobalLock(medium.hGlobal))) {
      const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
      for (UINT i = 0; i < count; ++i) {
        std::wstring path(DragQueryFileW(drop, i, nullptr, 0), L'\0');
        if (path.empty()) continue;
        DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size() + 1));
        paths.push_back(narrow(path));
      }
      GlobalUnlock(medium.hGlobal);
    }
    ReleaseStgMedium(&medium);
    return paths;
  }

  void tell(DragEvent::Kind kind, POINTL screen) {
    // Screen coordinates of a per-monitor aware process are physical pixels.
    POINT at{screen.x, screen.y};
    ScreenToClient(parent_, &at);
    const POINT origin = origin_ ? origin_() : POINT{};
    const bool with_paths = kind == DragEvent::Kind::Enter || kind == DragEvent::Kind::Drop;
    events_->drag({kind,
                   with_paths ? paths_ : std::vector<std::string>{},
                   {at.x - origin.x, at.y - origin.y}});
  }

  void reset() {
    takes_ = false;
    entered_ = false;
    paths_.clear();
  }

  HWND parent_;
  WebViewEvents* events_;
  ForeignDrops::WebViewOrigin origin_;
  bool takes_ = false;    // decided as the drag enters, for the whole drag
  bool entered_ = false;  // the page was told the drag entered
  std::vector<std::string> paths_;
};

ForeignDrops::ForeignDrops(HWND parent, WebViewEvents& events, WebViewOrigin origin)
    : parent_(parent),
      target_(make_com<DropTarget, DropTarget>(parent, events, std::move(origin))) {
  take(parent);
  EnumChildWindows(
      parent,
      [](HWND child, LPARAM self) {
        DWORD process = 0;
        GetWindowThreadProcessId(child, &process);
        // Windows of the browser process cannot be registered from here.
        if (process == GetCurrentProcessId()) reinterpret_cast<ForeignDrops*>(self)->take(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(this));
}

ForeignDrops::~ForeignDrops() {
  target_->forget();
  for (HWND window : std::vector<HWND>(windows_)) give_back(window);
}

void ForeignDrops::take(HWND window) {
  // In place of the engine's target, if it has one there.
  RevokeDragDrop(window);
  if (FAILED(RegisterDragDrop(window, target_.Get()))) return;
  // OLE holds the target until it is revoked, which must happen before the
  // window goes. The parent outlives this object; the engine's windows may go
  // first (a web view closed to be made again). The parent's procedure is
  // left as it is: the engine chains its own in front of it.
  if (window != parent_ &&
      !SetWindowSubclass(window, &revoke_on_destroy, reinterpret_cast<UINT_PTR>(this),
                         reinterpret_cast<DWORD_PTR>(this))) {
    RevokeDragDrop(window);
    return;
  }
  windows_.push_back(window);
}

void ForeignDrops::give_back(HWND window) {
  if (window != parent_) {
    RemoveWindowSubclass(window, &revoke_on_destroy, reinterpret_cast<UINT_PTR>(this));
  }
  RevokeDragDrop(window);
  std::erase(windows_, window);
}

LRESULT CALLBACK ForeignDrops::revoke_on_destroy(HWND hwnd, UINT message, WPARAM wparam,
                                                 LPARAM lparam, UINT_PTR, DWORD_PTR data) {
  if (message == WM_DESTROY) reinterpret_cast<ForeignDrops*>(data)->give_back(hwnd);
  return DefSubclassProc(hwnd, message, wparam, lparam);
}

}  // namespace platform::win32
