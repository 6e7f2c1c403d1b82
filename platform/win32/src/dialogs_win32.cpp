// SPDX-License-Identifier: MIT
// The WebView2 binding's dialogs (where to save a download, a sign-in, a
// permission, a page that stopped answering), shown one at a time from its
// task window.
#include "webview_win32.h"

#include <string>
#include <vector>

#include "platform/diagnostic.h"
#include "platform/question.h"
#include "question_win32.h"

namespace platform::win32 {
namespace {

// A window of the system's dialog class.
bool is_dialog_window(HWND window) {
  wchar_t name[16] = {};
  return GetClassNameW(window, name, 16) > 0 && std::wstring_view(name) == L"#32770";
}

}  // namespace

void WebView2Engine::run_dialogs() {
  const auto gone = gone_;  // the engine may go while a dialog runs
  if (dialog_open_ || creating_ || *gone) return;
  if (save_) {
    SaveRequest request = std::move(*save_);
    save_.reset();
    std::optional<std::wstring> path = ask_where_to_save(request.name);
    if (*gone) {
      request.args->put_Cancel(TRUE);
      request.deferral->Complete();
      return;
    }
    if (path) {
      request.args->put_ResultFilePath(path->c_str());
    } else {
      request.args->put_Cancel(TRUE);
    }
    request.deferral->Complete();
    save_next();
  }
  if (sign_in_ && !*gone) {
    ask_sign_in();
    if (*gone) return;
  }
  if (permission_ && !*gone) {
    ask_permission();
    if (*gone) return;
  }
  if (hang_ask_) {
    hang_ask_ = false;
    ask_about_hung_page();
  }
}

void WebView2Engine::begin_dialog() {
  dialog_open_ = true;
  if (options_.busy) *options_.busy = true;
  SetTimer(tasks_, DIALOG_WATCH_TIMER, 100, nullptr);
}

void WebView2Engine::end_dialog() {
  dialog_open_ = false;
  KillTimer(tasks_, DIALOG_WATCH_TIMER);
  if (options_.busy) *options_.busy = false;
  if (closing()) {
    PostMessageW(options_.parent, WM_CLOSE, 0, 0);
  } else {
    PostMessageW(tasks_, MSG_DIALOGS, 0, 0);  // the next one that waits
  }
}

void WebView2Engine::watch_dialog() {
  if (!closing()) return;
  // A question the dialog itself asks (replace the file?) goes first.
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM) {
        const HWND owner = GetWindow(window, GW_OWNER);
        if (owner && is_dialog_window(window) && is_dialog_window(owner)) {
          EndDialog(window, IDCANCEL);
        }
        return TRUE;
      },
      0);
  if (file_dialog_) file_dialog_->Close(HRESULT_FROM_WIN32(ERROR_CANCELLED));
  close_question(hang_dialog_);
  close_question(question_dialog_);
}

std::optional<std::wstring> WebView2Engine::ask_where_to_save(const std::string& name) {
  ComPtr<IFileSaveDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(&dialog)))) {
    diagnostic("platform: no save dialog: the download is cancelled");
    return std::nullopt;
  }
  FILEOPENDIALOGOPTIONS flags = 0;
  dialog->GetOptions(&flags);
  dialog->SetOptions(flags | FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM | FOS_NOREADONLYRETURN);
  dialog->SetFileName(widen(name).c_str());
  CoText folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, folder.put())) &&
      folder.get()) {
    ComPtr<IShellItem> item;
    if (SUCCEEDED(SHCreateItemFromParsingName(folder.get(), nullptr, IID_PPV_ARGS(&item)))) {
      dialog->SetDefaultFolder(item.Get());
    }
  }
  const auto gone = gone_;
  begin_dialog();
  file_dialog_ = dialog;
  const HRESULT shown = dialog->Show(options_.parent);
  if (*gone) return std::nullopt;
  file_dialog_.Reset();
  end_dialog();
  if (FAILED(shown) || closing()) return std::nullopt;
  ComPtr<IShellItem> result;
  CoText chosen;
  if (FAILED(dialog->GetResult(&result)) || !result ||
      FAILED(result->GetDisplayName(SIGDN_FILESYSPATH, chosen.put())) || !chosen.get()) {
    return std::nullopt;
  }
  return std::wstring(chosen.get());
}

void WebView2Engine::ask_about_hung_page() {
  if (!hang_.asking()) return;  // answered meanwhile
  wchar_t product[256] = {};
  GetWindowTextW(options_.parent, product, 256);
  const Question question = hang_question(narrow(product));
  hang_answered_ = false;
  const auto gone = gone_;
  begin_dialog();
  const std::optional<Choice> choice = show_question(options_.parent, question, &hang_dialog_);
  if (*gone) return;
  end_dialog();
  if (closing() || hang_answered_) return;
  const auto now = std::chrono::steady_clock::now();
  if (choice == Choice::Reload) {
    hang_.reloading();
    schedule_hang_check();
    end_hung_renderer();
    return;
  }
  hang_.keep_waiting(now);  // Wait, closed, or no dialog to ask with
  schedule_hang_check();
}

}  // namespace platform::win32
