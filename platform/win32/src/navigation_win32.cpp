// SPDX-License-Identifier: MIT
// Top-level navigations of the WebView2 binding: the allow-list's decision,
// the connecting page's own navigations, how loads end, hand-offs.
#include <algorithm>

#include "webview_win32.h"

namespace platform::win32 {
namespace {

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
  if (connecting_requests_ > 0 && !redirected && user && uri == CONNECTING_PAGE_URI) {
    --connecting_requests_;
    connecting_navigations_.push_back(id);
    return true;
  }
  if (!options_.events->navigation_starting(uri)) return false;
  navigations_[id].uri = uri;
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
  connecting_shown_ = is_connecting(id);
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
    // The service's own error page is shown, as the engine has it.
    page_url_ = navigation.uri;
  }
  if (auto step = recovery_.load_failed(navigation.uri, error)) {
    apply(*step);
  } else if (!recovery_.retrying()) {
    KillTimer(tasks_, RETRY_TIMER);
  }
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

}  // namespace platform::win32
