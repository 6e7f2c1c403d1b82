// SPDX-License-Identifier: MIT
// The one line above the web view that says a link could not be opened: the
// page stays as it was, so the user needs to hear why nothing happened. The
// layout of the web view with the lines around it.
#include <algorithm>

#include "dpi.h"
#include "webview_win32.h"

namespace platform::win32 {
namespace {

constexpr int LINK_NOTICE_HEIGHT = 28;  // at 96 dpi
constexpr wchar_t LINK_NOTICE_CLASS[] = L"STATIC";

}  // namespace

void WebView2Engine::show_link_notice(const std::string& text) {
  if (text.empty()) return;
  if (!link_notice_) {
    link_notice_ = CreateWindowExW(0, LINK_NOTICE_CLASS, L"",
                                   WS_CHILD | SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX, 0, 0, 0, 0,
                                   options_.parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!link_notice_) return;
    SendMessageW(link_notice_, WM_SETFONT,
                 reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  }
  SetWindowTextW(link_notice_, widen(text).c_str());
  ShowWindow(link_notice_, SW_SHOWNA);
  layout();
  SetTimer(tasks_, LINK_NOTICE_TIMER, LINK_NOTICE_SHOWN_MS, nullptr);
}

void WebView2Engine::hide_link_notice() {
  KillTimer(tasks_, LINK_NOTICE_TIMER);
  if (!link_notice_) return;
  DestroyWindow(link_notice_);
  link_notice_ = nullptr;
  layout();
}

void WebView2Engine::layout() {
  RECT bounds = client_;
  if (link_notice_ && IsWindow(link_notice_)) {
    const int height = MulDiv(LINK_NOTICE_HEIGHT, static_cast<int>(window_dpi(options_.parent)),
                              USER_DEFAULT_SCREEN_DPI);
    const int line = std::min<int>(height, bounds.bottom - bounds.top);
    MoveWindow(link_notice_, bounds.left, bounds.top, bounds.right - bounds.left, line, TRUE);
    bounds.top += line;
  }
  // The download lines below, never over the failed link's line.
  const int below = std::min<int>(download_lines_height(), bounds.bottom - bounds.top);
  arrange_download_lines({bounds.left, bounds.bottom - below, bounds.right, bounds.bottom});
  bounds.bottom -= below;
  if (controller_) controller_->put_Bounds(bounds);
}

}  // namespace platform::win32
