// SPDX-License-Identifier: MIT
// What the user learns of a download once the save dialog is gone: its
// progress on the taskbar button, and a notice when it is saved or fails.
#include "webview_win32.h"

#include "platform/words.h"

namespace platform::win32 {
namespace {

// Why a download failed, in the words of COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON.
const char* failure_text(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason) {
  switch (reason) {
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_ACCESS_DENIED:
      return tr("The folder cannot be written to.");
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE:
      return tr("The disk is full.");
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NAME_TOO_LONG:
      return tr("The file name is too long.");
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_LARGE:
      return tr("The file is too large for the disk.");
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_MALICIOUS:
      return tr("The file contains a virus.");
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_BLOCKED_BY_POLICY:
      return tr("The file is blocked by a policy of this computer.");
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_SECURITY_CHECK_FAILED:
      return tr("The file could not be checked for viruses.");
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_DISCONNECTED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_INVALID_REQUEST:
      return tr("The network connection failed.");
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_TIMEOUT:
      return tr("The network connection timed out.");
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_SERVER_DOWN:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_FAILED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_BAD_CONTENT:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_UNEXPECTED_RESPONSE:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CONTENT_LENGTH_MISMATCH:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CROSS_ORIGIN_REDIRECT:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CERTIFICATE_PROBLEM:
      return tr("The server could not send the file.");
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_UNAUTHORIZED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_FORBIDDEN:
      return tr("The server refused to send the file.");
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_DOWNLOAD_PROCESS_CRASHED:
      return tr("The page's engine stopped.");
    default:
      return tr("The file could not be written.");
  }
}

}  // namespace

void WebView2Engine::show_download_notices() {
  const auto gone = gone_;
  while (!notices_.empty() && !*gone) {
    if (closing()) {
      notices_.clear();
      return;
    }
    if (dialog_open_ || creating_) {  // after the dialog that is open
      SetTimer(tasks_, NOTICE_TIMER, 500, nullptr);
      return;
    }
    const DownloadNotice notice = std::move(notices_.front());
    notices_.pop_front();
    show_download_notice(notice);
  }
}

HRESULT CALLBACK WebView2Engine::notice_event(HWND dialog, UINT notification, WPARAM, LPARAM,
                                              LONG_PTR data) {
  auto* self = reinterpret_cast<WebView2Engine*>(data);
  // Closing the window waits for no notice.
  if (notification == TDN_TIMER && self->closing()) {
    PostMessageW(dialog, TDM_CLICK_BUTTON, IDOK, 0);
  }
  return S_OK;
}

void WebView2Engine::show_download_notice(const DownloadNotice& notice) {
  using TaskDialogIndirectFn = HRESULT WINAPI(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
  const OwnedModule comctl(LoadLibraryW(L"comctl32.dll"));
  auto* task_dialog = find_function<TaskDialogIndirectFn>(comctl.get(), "TaskDialogIndirect");
  if (!task_dialog) return;
  wchar_t product[256] = {};
  GetWindowTextW(options_.parent, product, 256);
  const std::wstring instruction =
      widen(notice.why ? tr("The download failed") : tr("The download is complete"));
  std::string text = notice.name;
  if (notice.why) {
    text += "\n";
    text += failure_text(*notice.why);
  } else if (!notice.path.empty()) {
    text = std::string(tr("Saved as")) + " " + notice.path;
  }
  const std::wstring content = widen(text);
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(config);
  config.hwndParent = options_.parent;
  config.dwFlags = TDF_POSITION_RELATIVE_TO_WINDOW | TDF_CALLBACK_TIMER;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = product;
  config.pszMainIcon = notice.why ? TD_WARNING_ICON : TD_INFORMATION_ICON;
  config.pszMainInstruction = instruction.c_str();
  config.pszContent = content.c_str();
  config.pfCallback = notice_event;
  config.lpCallbackData = reinterpret_cast<LONG_PTR>(this);
  const auto gone = gone_;
  begin_dialog();
  task_dialog(&config, nullptr, nullptr, nullptr);
  if (*gone) return;
  end_dialog();
}

void WebView2Engine::show_progress(bool in_progress, INT64 received, INT64 total) {
  if (!taskbar_ && in_progress &&
      SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_PPV_ARGS(&taskbar_)))) {
    taskbar_->HrInit();
  }
  if (!taskbar_) return;
  if (!in_progress) {
    taskbar_->SetProgressState(options_.parent, TBPF_NOPROGRESS);
  } else if (total <= 0) {
    taskbar_->SetProgressState(options_.parent, TBPF_INDETERMINATE);
  } else {
    taskbar_->SetProgressValue(options_.parent, static_cast<ULONGLONG>(received),
                               static_cast<ULONGLONG>(total));
  }
}

}  // namespace platform::win32
