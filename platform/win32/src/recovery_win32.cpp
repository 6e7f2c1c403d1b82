// SPDX-License-Identifier: MIT
// Recovery of the WebView2 binding: retries of a failed load, a failed link
// that keeps the page, the connecting page, ended engine processes and a new
// web view after the browser process.
#include <algorithm>

#include "webview_win32.h"

#include "platform/diagnostic.h"

namespace platform::win32 {
namespace {

std::wstring json_text(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    if (static_cast<unsigned char>(c) < 0x20) continue;  // never part of an address
    quoted += c;
  }
  return widen(quoted + "\"");
}

// Runtime.evaluate's answer for a value given back: {"result":{"type":"boolean","value":true}}.
bool answered_true(std::wstring_view result) {
  std::wstring compact;
  for (const wchar_t c : result) {
    if (c != L' ' && c != L'\n' && c != L'\r' && c != L'\t') compact += c;
  }
  return compact.find(L"\"value\":true") != std::wstring::npos;
}

}  // namespace

void WebView2Engine::act(const LoadFailureAction& action, bool error_page) {
  switch (action.kind) {
    case LoadFailureAction::Kind::KeepPage:
      // The runtime's error page took the live page's place in the history:
      // back is the live page again (NavigationKind BACK_OR_FORWARD).
      notice_through_back_ = error_page && webview_ && SUCCEEDED(webview_->GoBack());
      show_link_notice(action.notice);
      break;
    case LoadFailureAction::Kind::ProbeService:
      probe_service(error_page);
      break;
    case LoadFailureAction::Kind::Recover:
      if (action.step) apply(*action.step);
      break;
    case LoadFailureAction::Kind::EngineDefault:
      if (!recovery_.retrying()) KillTimer(tasks_, RETRY_TIMER);
      break;
  }
}

void WebView2Engine::probe_service(bool error_page) {
  const std::wstring expression =
      L"fetch(" + json_text(recovery_.start_url()) +
      L", {mode: 'no-cors', cache: 'no-store', credentials: 'omit'}).then(() => true, () => false)";
  const std::wstring parameters = L"{\"expression\":" + json_text(narrow(expression)) +
                                  L",\"awaitPromise\":true,\"returnByValue\":true}";
  auto probed = make_handler<ICoreWebView2CallDevToolsProtocolMethodCompletedHandler>(
      [this, gone = gone_, error_page](HRESULT hr, LPCWSTR result) {
        if (*gone) return S_OK;
        act(recovery_.service_probed(SUCCEEDED(hr) && result && answered_true(result)), error_page);
        return S_OK;
      });
  if (!webview_ || FAILED(webview_->CallDevToolsProtocolMethod(L"Runtime.evaluate",
                                                               parameters.c_str(), probed.Get()))) {
    act(recovery_.service_probed(false), error_page);
  }
}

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
  if (!webview_) return;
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
      browser_failed_ = true;
      // Not from inside the engine's own event: the environment goes away.
      // A new browser process could not take the profile before the old one
      // let go of it, so the new web view waits for BrowserProcessExited,
      // for a while.
      SetTimer(
          tasks_, RECREATE_TIMER,
          browser_exited_ || !browser_exit_watched_ ? USER_TIMER_MINIMUM : BROWSER_EXIT_PATIENCE_MS,
          nullptr);
      break;
    default:
      break;  // the runtime brings back the processes of frames and helpers itself
  }
}

void WebView2Engine::watch_browser_exit() {
  browser_exit_watched_ = false;
  ComPtr<ICoreWebView2Environment5> environment5;
  if (FAILED(environment_.As(&environment5))) return;
  auto exited = make_handler<ICoreWebView2BrowserProcessExitedEventHandler>(
      [this, gone = gone_, generation = environment_generation_](
          ICoreWebView2Environment*, ICoreWebView2BrowserProcessExitedEventArgs*) {
        // An environment given up before its browser process went says nothing of the new one.
        if (!*gone && generation == environment_generation_) browser_process_exited();
        return S_OK;
      });
  EventRegistrationToken token{};
  browser_exit_watched_ = SUCCEEDED(environment5->add_BrowserProcessExited(exited.Get(), &token));
}

void WebView2Engine::browser_process_exited() {
  browser_exited_ = true;
  if (browser_failed_) SetTimer(tasks_, RECREATE_TIMER, USER_TIMER_MINIMUM, nullptr);
}

void WebView2Engine::recreate() {
  if (!browser_failed_) return;  // made again already
  if ((options_.busy && *options_.busy) || dialog_open_) {
    SetTimer(tasks_, RECREATE_TIMER, 1000, nullptr);  // after what keeps the window busy
    return;
  }
  KillTimer(tasks_, RETRY_TIMER);
  downloads_lost();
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
  documents_coming_.clear();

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
  browser_failed_ = false;
  browser_exited_ = false;
  RECT client{};
  GetClientRect(options_.parent, &client);
  resize(client);
  if (GetActiveWindow() == options_.parent) focus();
  PostMessageW(tasks_, MSG_DIALOGS, 0, 0);
}

}  // namespace platform::win32
