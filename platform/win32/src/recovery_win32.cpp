// SPDX-License-Identifier: MIT
// Recovery of the WebView2 binding: retries of a failed load, the connecting
// page, ended engine processes and a new web view after the browser process.
#include <algorithm>

#include "webview_win32.h"

#include "platform/diagnostic.h"

namespace platform::win32 {

void WebView2Engine::apply(const RecoveryStep& step) {
  // While the web view is made, nothing is asked of it: the new web view
  // loads the address recovery retries as its first page.
  if (creating_ || !webview_) return;
  KillTimer(tasks_, RETRY_TIMER);
  if (step.show_offline_page) show_connecting_page();
  pending_url_ = step.url;
  const auto delay = std::max<long long>(step.delay.count(), USER_TIMER_MINIMUM);
  SetTimer(tasks_, RETRY_TIMER, static_cast<UINT>(delay), nullptr);
}

void WebView2Engine::retry_due() {
  if (webview_) webview_->Navigate(widen(pending_url_).c_str());
}

void WebView2Engine::show_connecting_page() {
  AppLocalResponse page = options_.events->local_request(options_.local_origin->start_url());
  if (page.status != 200) page.body = "<!doctype html>";
  if (SUCCEEDED(webview_->NavigateToString(widen(page.body).c_str()))) ++connecting_requests_;
}

void WebView2Engine::process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
  if (FAILED(args->get_ProcessFailedKind(&kind))) return;
  const auto now = std::chrono::steady_clock::now();
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      // Reported every few seconds while the page does not answer; the
      // user decides, nothing is reloaded by itself.
      hang_action(hang_.unresponsive(now));
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      // The hung page, if it was, is gone with its process.
      hang_action(hang_.responsive());
      connecting_shown_ = false;
      if (auto step = recovery_.web_process_ended(page_url_, now)) apply(*step);
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      hang_action(hang_.responsive());
      // Not from inside the engine's own event: the environment goes away.
      SetTimer(tasks_, RECREATE_TIMER, USER_TIMER_MINIMUM, nullptr);
      break;
    default:
      break;  // the runtime brings back the processes of frames and helpers itself
  }
}

void WebView2Engine::recreate() {
  if ((options_.busy && *options_.busy) || dialog_open_) {
    SetTimer(tasks_, RECREATE_TIMER, 1000, nullptr);  // after what keeps the window busy
    return;
  }
  KillTimer(tasks_, RETRY_TIMER);
  if (save_) {
    save_->args->put_Cancel(TRUE);
    save_->deferral->Complete();
    save_.reset();
    downloads_.dialog_closed();
  }
  if (controller_) controller_->Close();
  controller_.Reset();
  webview_.Reset();
  environment_.Reset();
  connecting_requests_ = 0;
  connecting_navigations_.clear();
  connecting_shown_ = false;
  navigations_.clear();

  std::string url = recovery_.retrying() ? recovery_.retry_url() : page_url_;
  if (url.empty()) url = options_.start_url;
  const auto gone = gone_;
  if (options_.busy) *options_.busy = true;
  auto created = create_web_view(url);
  if (*gone) return;  // the window went meanwhile, and the engine with it
  if (options_.busy) *options_.busy = false;
  if (created && !*created) {
    if (closing()) PostMessageW(options_.parent, WM_CLOSE, 0, 0);
    return;
  }
  if (!created) {
    diagnostic("platform: " + created.error().description);
    if (controller_) controller_->Close();
    controller_.Reset();
    webview_.Reset();
    environment_.Reset();
    const auto wait = std::chrono::milliseconds(recreate_backoff_.next());
    SetTimer(tasks_, RECREATE_TIMER, static_cast<UINT>(wait.count()), nullptr);
    return;
  }
  recreate_backoff_.reset();
  RECT client{};
  GetClientRect(options_.parent, &client);
  resize(client);
  if (GetActiveWindow() == options_.parent) focus();
  PostMessageW(tasks_, MSG_DIALOGS, 0, 0);
}

}  // namespace platform::win32
