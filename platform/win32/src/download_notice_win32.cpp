// SPDX-License-Identifier: MIT
// What the user learns of a download once the save dialog is gone: its
// progress on the taskbar button, and one line below the web view when it
// is saved or fails, in the words every backend shows. The line never asks:
// the page goes on, and closing the window waits for no line.
#include <algorithm>
#include <cwctype>

#include "dpi.h"
#include "webview_win32.h"
// After windows.h.
#include <shellapi.h>

namespace platform::win32 {
namespace {

constexpr wchar_t DOWNLOAD_LINE_CLASS[] = L"platform.download-line";
constexpr wchar_t STATIC_CLASS[] = L"STATIC";
constexpr wchar_t BUTTON_CLASS[] = L"BUTTON";
// A fifth line pushes out the oldest.
constexpr std::size_t MAX_DOWNLOAD_LINES = 4;
// At 96 dpi.
constexpr int DOWNLOAD_LINE_HEIGHT = 32;
// Centred in a line of 32, which leaves 4 above and 4 below.
constexpr int BUTTON_HEIGHT = 24;
constexpr int BUTTON_MIN_WIDTH = 75;
constexpr int GAP = 6;
// A button's id is this plus its index in the line: 101 is the second button, index 1.
constexpr int FIRST_BUTTON_ID = 100;
// Posted to a line: it goes once its button's click is over.
constexpr UINT MSG_REMOVE_LINE = WM_APP + 20;

// The portable reason for COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON.
DownloadFailure download_failure(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason) {
  switch (reason) {
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_ACCESS_DENIED:
      return DownloadFailure::FolderNotWritable;
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE:
      return DownloadFailure::DiskFull;
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_TIMEOUT:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_DISCONNECTED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_SERVER_DOWN:
    // The connection ended before the length the server announced.
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CONTENT_LENGTH_MISMATCH:
      return DownloadFailure::Network;
    // Takes every reason not named above, such as the crashed download process that downloads_lost
    // reports.
    default:
      return DownloadFailure::Other;
  }
}

// GTK's "_" before the access key is Win32's "&"; "__" is a plain "_".
std::wstring button_label(std::string_view label) {
  // "_Open" becomes "&Open", "a__b" becomes "a_b" and "R&D" becomes "R&&D", which Win32 draws as
  // one "&". A "_" at the very end has nothing to mark and is kept.
  std::wstring out;
  const std::wstring wide = widen(label);
  for (std::size_t i = 0; i < wide.size(); ++i) {
    if (wide[i] == L'&') {
      out += L"&&";
    } else if (wide[i] == L'_' && i + 1 < wide.size()) {
      out += wide[i + 1] == L'_' ? L'_' : L'&';
      // The second "_" of a pair is used up here, or it would be read as the mark of the next
      // character.
      if (wide[i + 1] == L'_') ++i;
    } else {
      out += wide[i];
    }
  }
  return out;
}

// The character after the single "&" of a button's text, lower case.
wchar_t access_key(HWND button) {
  wchar_t text[256] = {};
  GetWindowTextW(button, text, 256);
  for (const wchar_t* at = text; *at; ++at) {
    if (*at != L'&') continue;
    // For "R&&D &Open" the pair is stepped over and "o" is returned. Zero means that the button
    // has no access key.
    if (at[1] != L'&') return static_cast<wchar_t>(std::towlower(at[1]));
    ++at;
  }
  return 0;
}

void open_file(HWND owner, const std::wstring& path) {
  ShellExecuteW(owner, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void show_in_folder(HWND owner, const std::wstring& path) {
  if (PIDLIST_ABSOLUTE item = ILCreateFromPathW(path.c_str())) {
    // With no child items given, the item itself is selected in its parent folder. The list is
    // freed whether or not this succeeds.
    const HRESULT hr = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
    ILFree(item);
    if (SUCCEEDED(hr)) return;
  }
  // The fallback when the shell cannot resolve or select the item. The quotes keep a path with
  // spaces or commas in one piece.
  const std::wstring select = L"/select,\"" + path + L"\"";
  ShellExecuteW(owner, nullptr, L"explorer.exe", select.c_str(), nullptr, SW_SHOWNORMAL);
}

// MulDiv rounds to the nearest: 75 at 120 dpi is 93.75 and gives 94.
int scaled(int pixels, HWND window) {
  return MulDiv(pixels, static_cast<int>(window_dpi(window)), USER_DEFAULT_SCREEN_DPI);
}

}  // namespace

void WebView2Engine::show_download_notice(const DownloadEnd& end) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof(existing);
  // The class is registered by the first notice and found by the later ones; registering the same
  // name twice would fail.
  if (!GetClassInfoExW(instance, DOWNLOAD_LINE_CLASS, &existing)) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = download_line_proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = DOWNLOAD_LINE_CLASS;
    if (!RegisterClassExW(&wc)) return;
  }
  const platform::DownloadNotice notice =
      end.why ? download_failed_notice(end.name, download_failure(*end.why))
              : download_done_notice(end.name);
  DownloadLine line;
  line.path = widen(end.path);
  // WS_EX_CONTROLPARENT: its buttons are tab stops of the window.
  line.window = CreateWindowExW(WS_EX_CONTROLPARENT, DOWNLOAD_LINE_CLASS, L"",
                                WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0, 0, 0,
                                options_.parent, nullptr, instance, nullptr);
  if (!line.window) return;
  // Set before the buttons exist, so that their clicks find the engine. Messages sent during the
  // line's creation still see null and get the default handling.
  SetWindowLongPtrW(line.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  const auto font = reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT));
  // SS_NOPREFIX shows an "&" in a file name as it is, and SS_ENDELLIPSIS shortens a text too long
  // for the line.
  line.text = CreateWindowExW(
      0, STATIC_CLASS, widen(notice.text).c_str(),
      WS_CHILD | WS_VISIBLE | SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX | SS_ENDELLIPSIS, 0, 0, 0, 0,
      line.window, nullptr, instance, nullptr);
  SendMessageW(line.text, WM_SETFONT, font, FALSE);
  for (const NoticeButton& button : notice.buttons) {
    // A file the runtime gave no path for cannot be opened or shown.
    if (button.action != NoticeAction::Dismiss && line.path.empty()) continue;
    // Counted from the buttons made so far, not from the notice's list, so the id always matches
    // the index in buttons and actions. A Dismiss that follows two skipped buttons still gets 100
    // and index 0.
    const auto id = static_cast<INT_PTR>(FIRST_BUTTON_ID + line.buttons.size());
    HWND made = CreateWindowExW(0, BUTTON_CLASS, button_label(button.label).c_str(),
                                WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0,
                                line.window, reinterpret_cast<HMENU>(id), instance, nullptr);
    if (!made) continue;
    SendMessageW(made, WM_SETFONT, font, FALSE);
    SetWindowSubclass(made, download_button_proc, 0, reinterpret_cast<DWORD_PTR>(this));
    line.buttons.push_back(made);
    line.actions.push_back(button.action);
  }
  download_lines_.push_back(std::move(line));
  // The new line is already in the list, so the front is the oldest. Each removal shortens the
  // list by one, which ends the loop.
  while (download_lines_.size() > MAX_DOWNLOAD_LINES) {
    remove_download_line(download_lines_.front().window);
  }
  // Shows the line without activating it, so the keyboard focus stays where the user is typing.
  ShowWindow(download_lines_.back().window, SW_SHOWNA);
  layout();
}

int WebView2Engine::download_lines_height() const {
  // Scaled per line and then multiplied, as arrange_download_lines does, so that both agree
  // despite rounding: three lines at 144 dpi take 3 * 48 = 144.
  return static_cast<int>(download_lines_.size()) * scaled(DOWNLOAD_LINE_HEIGHT, options_.parent);
}

void WebView2Engine::arrange_download_lines(const RECT& area) {
  const int height = scaled(DOWNLOAD_LINE_HEIGHT, options_.parent);
  // The lines are stacked against the bottom, the oldest on top: with a bottom of 600 and two
  // lines at 96 dpi the tops are 536 and 568.
  int top = area.bottom - static_cast<int>(download_lines_.size()) * height;
  for (const DownloadLine& line : download_lines_) {
    // When the area is too low for all lines, the upper ones are cut. With an area from 0 to 50
    // and two lines of 32, the first would start at -14, so it is shown at 0 with a height of 18.
    const int shown_top = std::max<int>(top, area.top);
    MoveWindow(line.window, area.left, shown_top, area.right - area.left,
               std::max(0, top + height - shown_top), TRUE);
    top += height;
    // The line's own parts: the text, then the buttons at the right.
    const int gap = scaled(GAP, line.window);
    const int button_height = scaled(BUTTON_HEIGHT, line.window);
    // From here on positions are relative to the line, not to the parent window.
    int right = area.right - area.left - gap;
    const HDC dc = GetDC(line.window);
    // The buttons draw with this font; measuring with the context's own font would give wrong
    // widths.
    const HGDIOBJ before = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    // Placed from right to left, last button first, so they read in the notice's order.
    for (auto button = line.buttons.rbegin(); button != line.buttons.rend(); ++button) {
      wchar_t text[256] = {};
      const int length = GetWindowTextW(*button, text, 256);
      RECT measured{};
      DrawTextW(dc, text, length, &measured, DT_CALCRECT | DT_SINGLELINE);
      // Two gaps of room on each side of the text: at 96 dpi a text of 60 gives 84, while one of
      // 40 gives 64 and is raised to 75.
      const int width = std::max<int>(scaled(BUTTON_MIN_WIDTH, line.window),
                                      measured.right - measured.left + 4 * gap);
      right -= width;
      MoveWindow(*button, right, (height - button_height) / 2, width, button_height, TRUE);
      right -= gap;
    }
    // A context must get its old font back before it is released.
    SelectObject(dc, before);
    ReleaseDC(line.window, dc);
    MoveWindow(line.text, 2 * gap, 0, std::max(0, right - 2 * gap), height, TRUE);
  }
}

void WebView2Engine::press_download_button(HWND window, std::size_t index) {
  const auto found = std::ranges::find(download_lines_, window, &DownloadLine::window);
  if (found == download_lines_.end() || index >= found->actions.size()) return;
  switch (found->actions[index]) {
    case NoticeAction::OpenFile:
      open_file(options_.parent, found->path);
      break;
    case NoticeAction::ShowInFolder:
      show_in_folder(options_.parent, found->path);
      break;
    case NoticeAction::Dismiss:
      PostMessageW(window, MSG_REMOVE_LINE, 0, 0);
      break;
  }
}

void WebView2Engine::remove_download_line(HWND window) {
  const auto found = std::ranges::find(download_lines_, window, &DownloadLine::window);
  // A line already out of the list is left alone, so asking twice for a removal is harmless.
  if (found == download_lines_.end()) return;
  const HWND focused = GetFocus();
  // Asked before the window is destroyed, since afterwards the focused button no longer exists to
  // be compared.
  const bool had_focus = focused && (focused == window || IsChild(window, focused));
  // Off the list before it is destroyed, so that messages sent during the destruction find no
  // entry for a dying window.
  download_lines_.erase(found);
  DestroyWindow(window);
  layout();
  if (had_focus) focus();
}

void WebView2Engine::close_download_lines() {
  // The list is emptied first for the same reason as in remove_download_line, but here neither the
  // layout nor the focus is touched.
  std::vector<DownloadLine> lines = std::move(download_lines_);
  download_lines_.clear();
  for (const DownloadLine& line : lines) {
    // A line may already be gone, as child windows are destroyed with their parent.
    if (IsWindow(line.window)) DestroyWindow(line.window);
  }
}

LRESULT CALLBACK WebView2Engine::download_line_proc(HWND hwnd, UINT message, WPARAM wparam,
                                                    LPARAM lparam) {
  auto* self = reinterpret_cast<WebView2Engine*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
  if (message == WM_COMMAND && HIWORD(wparam) == BN_CLICKED && LOWORD(wparam) >= FIRST_BUTTON_ID) {
    self->press_download_button(hwnd, LOWORD(wparam) - FIRST_BUTTON_ID);
    return 0;
  }
  if (message == MSG_REMOVE_LINE) {
    self->remove_download_line(hwnd);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// The window's loop has no dialog manager: a button of the lines takes Tab,
// Enter, Esc and the access keys of its line itself.
LRESULT CALLBACK WebView2Engine::download_button_proc(HWND hwnd, UINT message, WPARAM wparam,
                                                      LPARAM lparam, UINT_PTR, DWORD_PTR data) {
  auto* self = reinterpret_cast<WebView2Engine*>(data);
  switch (message) {
    case WM_KEYDOWN:
      if (wparam == VK_TAB) {
        // Gathers the buttons of all lines from top to bottom, so Tab moves from the last button
        // of one line to the first of the next.
        std::vector<HWND> all;
        for (const DownloadLine& line : self->download_lines_) {
          all.insert(all.end(), line.buttons.begin(), line.buttons.end());
        }
        const auto at = std::ranges::find(all, hwnd);
        const bool back = GetKeyState(VK_SHIFT) < 0;
        // The test for a missing button comes first, because the end iterator must not be stepped
        // from or read.
        if (at == all.end() || (back ? at == all.begin() : at + 1 == all.end())) {
          self->focus();  // past the lines: the page
        } else {
          SetFocus(back ? *(at - 1) : *(at + 1));
        }
        return 0;
      }
      if (wparam == VK_ESCAPE) {
        self->focus();
        return 0;
      }
      if (wparam == VK_RETURN) {
        // The click goes through the button, which sends WM_COMMAND to its line and so reaches
        // press_download_button.
        PostMessageW(hwnd, BM_CLICK, 0, 0);
        return 0;
      }
      break;
    case WM_CHAR:
    case WM_SYSCHAR: {
      // The same key presses also arrive as characters; WM_KEYDOWN has dealt with them, so they
      // stop here.
      if (wparam == L'\t' || wparam == L'\r' || wparam == 0x1b) return 0;
      // Both this and access_key give lower case, so "o", "O" and Alt+O all match "&Open". Only
      // the line that holds the focused button is searched.
      const auto key = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(wparam)));
      const auto line =
          std::ranges::find(self->download_lines_, GetParent(hwnd), &DownloadLine::window);
      if (line == self->download_lines_.end()) break;
      for (HWND button : line->buttons) {
        if (access_key(button) != key) continue;
        SetFocus(button);
        PostMessageW(button, BM_CLICK, 0, 0);
        return 0;
      }
      break;
    }
    case WM_NCDESTROY:
      // A subclass has to be taken off before its window is gone; the message still goes on to the
      // button's own procedure.
      RemoveWindowSubclass(hwnd, download_button_proc, 0);
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, message, wparam, lparam);
}

void WebView2Engine::show_progress(bool in_progress, INT64 received, INT64 total) {
  // Created with the first progress and then kept. If that fails, the next progress tries again;
  // with nothing in progress there is no state to clear.
  if (!taskbar_ && in_progress &&
      SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_PPV_ARGS(&taskbar_)))) {
    taskbar_->HrInit();
  }
  if (!taskbar_) return;
  if (!in_progress) {
    // Also takes away a bar left by the last download, whether it was saved or failed.
    taskbar_->SetProgressState(options_.parent, TBPF_NOPROGRESS);
  } else if (total <= 0) {
    // download_progress passes -1 as soon as one watched download has an unknown size, even if the
    // others have theirs.
    taskbar_->SetProgressState(options_.parent, TBPF_INDETERMINATE);
  } else {
    // Setting a value also ends the indeterminate state, so no separate call is needed once the
    // total becomes known.
    taskbar_->SetProgressValue(options_.parent, static_cast<ULONGLONG>(received),
                               static_cast<ULONGLONG>(total));
  }
}

}  // namespace platform::win32
