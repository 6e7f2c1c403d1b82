// SPDX-License-Identifier: MIT
// Top-level navigations of the WebView2 binding: the allow-list's decision,
// the connecting page's own navigations, how loads end, hand-offs, and
// closing the window after the page's leave guard.
#include <algorithm>

#include "question_win32.h"
#include "webview_win32.h"

namespace platform::win32 {
namespace {

// Finds the engine from its window's procedure.
constexpr wchar_t ENGINE_PROPERTY[] = L"platform.webview-engine";

// What the portable recovery makes of a main-frame load that did not
// succeed. The runtime ends a navigation that became a download or a
// hand-off to another program with CONNECTION_ABORTED, like window.stop():
// what it became counts first, and none of them is an outage.
LoadError load_error_of(COREWEBVIEW2_WEB_ERROR_STATUS status, int http_status, Became became) {
  if (became == Became::Download) return LoadError::Download;
  if (became == Became::HandedOff) return LoadError::HandedOff;
  if (http_status >= 400) return LoadError::HttpError;
  switch (status) {
    case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
      return LoadError::NameNotResolved;
    case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
      return LoadError::ConnectionFailed;
    case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
      return LoadError::TimedOut;
    case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
      return LoadError::Unreachable;
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
      return LoadError::Aborted;
    case COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED:
      return LoadError::Cancelled;
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID:
      return LoadError::Tls;
    default:
      return LoadError::Other;
  }
}

}  // namespace

bool WebView2Engine::navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
  CoText uri_text;
  UINT64 id = 0;
  BOOL user = FALSE;
  BOOL redirected = FALSE;
  if (FAILED(args->get_Uri(uri_text.put())) || FAILED(args->get_NavigationId(&id))) return false;
  args->get_IsUserInitiated(&user);
  args->get_IsRedirected(&redirected);
  const std::string uri = uri_text.utf8();
  const bool connecting_address =
      uri == CONNECTING_PAGE_URI || uri.starts_with(CONNECTING_PAGE_DATA);
  if (connecting_requests_ > 0 && !redirected && user && connecting_address) {
    --connecting_requests_;
    connecting_navigations_.push_back(id);
    documents_coming_.push_back(id);
    return true;
  }
  if (leaving_ && !redirected && uri == CONNECTING_PAGE_URI) {
    // The page let go: its guard ran before this start. It stays on screen
    // until the window goes, and stays for good if the user does not quit.
    leaving_ = false;
    close_step(closing_.page_let_go({running_downloads(), 0}));
    return false;
  }
  leaving_ = false;
  if (!options_.events->navigation_starting(uri)) {
    // A refused hop ends the navigation: nothing of its earlier hops is kept.
    navigations_.erase(id);
    std::erase(documents_coming_, id);
    return false;
  }
  navigations_[id].uri = uri;
  if (std::ranges::find(documents_coming_, id) == documents_coming_.end()) {
    documents_coming_.push_back(id);
  }
  remember_start({uri, true, user != FALSE});
  return true;
}

void WebView2Engine::remember_start(Started started) {
  recent_.push_back(std::move(started));
  if (recent_.size() > MAX_RECENT_NAVIGATIONS) recent_.pop_front();
}

bool WebView2Engine::is_connecting(UINT64 id) const {
  return std::ranges::find(connecting_navigations_, id) != connecting_navigations_.end();
}

void WebView2Engine::content_loading(ICoreWebView2ContentLoadingEventArgs* args) {
  UINT64 id = 0;
  args->get_NavigationId(&id);
  BOOL error_page = FALSE;
  args->get_IsErrorPage(&error_page);
  if (const auto found = navigations_.find(id); found != navigations_.end()) {
    found->second.error_page = error_page != FALSE;
  }
  connecting_shown_ = is_connecting(id);
  // The user moved on from the page the failed link left in place.
  if (!std::exchange(notice_through_back_, false)) hide_link_notice();
  // The new document replaced whatever was on its way before it.
  documents_coming_.clear();
  options_.events->document_changed();
}

void WebView2Engine::navigation_completed(ICoreWebView2* sender,
                                          ICoreWebView2NavigationCompletedEventArgs* args) {
  UINT64 id = 0;
  BOOL success = FALSE;
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  args->get_NavigationId(&id);
  args->get_IsSuccess(&success);
  args->get_WebErrorStatus(&status);
  // Ended without a document of its own (a download, a hand-off): the page stays.
  std::erase(documents_coming_, id);
  if (is_connecting(id)) {
    std::erase(connecting_navigations_, id);
    return;
  }
  // A navigation cancelled here (refused, foreign) changes nothing: the
  // runtime reports its end with OPERATION_CANCELED and the page stays.
  const auto found = navigations_.find(id);
  if (found == navigations_.end()) return;
  const Navigation navigation = std::move(found->second);
  navigations_.erase(found);
  int http_status = 0;
  if (ComPtr<ICoreWebView2NavigationCompletedEventArgs2> args2; SUCCEEDED(
          args->QueryInterface(__uuidof(ICoreWebView2NavigationCompletedEventArgs2), &args2))) {
    args2->get_HttpStatusCode(&http_status);
  }
  if (success) {
    CoText source;
    sender->get_Source(source.put());
    page_url_ = source.get() ? source.utf8() : navigation.uri;
    recovery_.committed(page_url_, true);
    KillTimer(tasks_, RETRY_TIMER);
    return;
  }
  const LoadError error = load_error_of(status, http_status, navigation.became);
  if (error == LoadError::HttpError) {
    // The service's own error page is shown, as the engine has it: a
    // document the user can go back from.
    page_url_ = navigation.uri;
    recovery_.committed(page_url_, true);
    if (auto step = recovery_.load_failed(navigation.uri, error)) apply(*step);
    if (!recovery_.retrying()) KillTimer(tasks_, RETRY_TIMER);
    return;
  }
  act(recovery_.failure_action(navigation.uri, error), navigation.error_page);
}

HRESULT WebView2Engine::launching_external(ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) {
  CoText uri;
  if (SUCCEEDED(args->get_Uri(uri.put()))) {
    const std::string target = uri.utf8();
    for (auto& [id, navigation] : navigations_) {
      if (navigation.uri == target) navigation.became = Became::HandedOff;
    }
  }
  return args->put_Cancel(TRUE);
}

LRESULT CALLBACK WebView2Engine::close_subclass(HWND hwnd, UINT message, WPARAM wparam,
                                                LPARAM lparam) {
  auto* self = static_cast<WebView2Engine*>(GetPropW(hwnd, ENGINE_PROPERTY));
  if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
  const WNDPROC own = self->parent_proc_;
  if (message == WM_CLOSE && !self->close_requested()) return 0;
  // The window's own procedure may end the engine (WM_DESTROY): `self` is not used after it.
  return CallWindowProcW(own, hwnd, message, wparam, lparam);
}

void WebView2Engine::watch_close() {
  if (!SetPropW(options_.parent, ENGINE_PROPERTY, this)) return;
  parent_proc_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
      options_.parent, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&close_subclass)));
  if (!parent_proc_) RemovePropW(options_.parent, ENGINE_PROPERTY);
}

void WebView2Engine::unwatch_close() {
  if (!parent_proc_) return;
  if (GetWindowLongPtrW(options_.parent, GWLP_WNDPROC) ==
      reinterpret_cast<LONG_PTR>(&close_subclass)) {
    SetWindowLongPtrW(options_.parent, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(parent_proc_));
  }
  RemovePropW(options_.parent, ENGINE_PROPERTY);
}

bool WebView2Engine::close_requested() {
  // While the engine is made or a dialog runs its loop, the window's own
  // procedure holds the close back and passes it on afterwards.
  if (close_now_ || closing() || creating_ || !webview_ || (options_.busy && *options_.busy)) {
    return true;
  }
  // A page that stopped answering cannot run its guard.
  const CloseStep step = closing_.requested(!hang_.asking(), {running_downloads(), 0});
  if (step == CloseStep::Close) {
    close_now_ = true;
    return true;
  }
  close_step(step);
  return false;
}

void WebView2Engine::close_step(CloseStep step) {
  switch (step) {
    case CloseStep::AskPage:
      ask_page_to_leave();
      break;
    case CloseStep::AskUser:
      PostMessageW(tasks_, MSG_QUIT_QUESTION, 0, 0);
      break;
    case CloseStep::Close:
      close_now_ = true;
      PostMessageW(options_.parent, WM_CLOSE, 0, 0);
      break;
    case CloseStep::Stay:
      break;
  }
}

void WebView2Engine::ask_page_to_leave() {
  // The runtime shows the guard's question itself (default script dialogs)
  // and says nothing of it: silence may be the user at that question, so no
  // wait runs out. Closing again asks again.
  closing_.page_guard_shown();
  leaving_ = webview_ && SUCCEEDED(webview_->Navigate(widen(CONNECTING_PAGE_URI).c_str()));
  if (!leaving_) close_step(closing_.page_let_go({running_downloads(), 0}));
}

void WebView2Engine::ask_quit() {
  const auto gone = gone_;
  const std::optional<Choice> choice =
      show_question(options_.parent, quit_question(running_downloads()), &quit_dialog_);
  if (*gone) return;
  quit_dialog_ = nullptr;
  close_step(closing_.answered(choice));
}

}  // namespace platform::win32
