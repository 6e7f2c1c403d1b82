// SPDX-License-Identifier: MIT
#include "recovery_gtk.h"

#include <chrono>
#include <string>

#include "backend_gtk.h"
#include "notice_gtk.h"

namespace platform::backend {
namespace {

LoadError network_error_of(gint code) {
  switch (code) {
    case WEBKIT_NETWORK_ERROR_CANCELLED:
      return LoadError::Cancelled;
    case WEBKIT_NETWORK_ERROR_TRANSPORT:
      return LoadError::ConnectionFailed;
    case WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL:
      return LoadError::Refused;
    case WEBKIT_NETWORK_ERROR_FAILED:
      return LoadError::Aborted;
    default:
      return LoadError::Other;
  }
}

LoadError policy_error_of(gint code) {
  switch (code) {
    case WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE:
      // The response became a download (an ignored one never reaches
      // recovery: the navigation handler's load-failed takes it first).
      return LoadError::Download;
    default:
      // A type or scheme the engine cannot show, a restricted port, a content
      // blocker. WebKitGTK hands nothing to other programs by itself: what it
      // cannot show it refuses.
      return LoadError::Refused;
  }
}

LoadError io_error_of(gint code) {
  switch (code) {
    case G_IO_ERROR_CANCELLED:
      return LoadError::Cancelled;
    case G_IO_ERROR_HOST_NOT_FOUND:
      return LoadError::NameNotResolved;
    case G_IO_ERROR_CONNECTION_REFUSED:
    case G_IO_ERROR_CONNECTION_CLOSED:  // also a broken pipe or a reset
    case G_IO_ERROR_NOT_CONNECTED:
    case G_IO_ERROR_PROXY_FAILED:
      return LoadError::ConnectionFailed;
    case G_IO_ERROR_TIMED_OUT:
      return LoadError::TimedOut;
    case G_IO_ERROR_HOST_UNREACHABLE:
    case G_IO_ERROR_NETWORK_UNREACHABLE:
      return LoadError::Unreachable;
    case G_IO_ERROR_PARTIAL_INPUT:  // the response ended early
      return LoadError::Aborted;
    default:
      return LoadError::Other;
  }
}

// HTTP error statuses never arrive here: the engine shows the server's page,
// which commits like any other.
LoadError load_error_of(const GError* error) {
  if (error == nullptr) return LoadError::Other;
  if (error->domain == WEBKIT_NETWORK_ERROR) return network_error_of(error->code);
  if (error->domain == WEBKIT_POLICY_ERROR) return policy_error_of(error->code);
  if (error->domain == G_IO_ERROR) return io_error_of(error->code);
  if (error->domain == G_RESOLVER_ERROR) {
    return error->code == G_RESOLVER_ERROR_INTERNAL ? LoadError::Other : LoadError::NameNotResolved;
  }
  if (error->domain == G_TLS_ERROR) return LoadError::Tls;
  if (error->domain == SOUP_SESSION_ERROR) {
    // A garbled response or a redirect loop: the server's fault, not the network's.
    return LoadError::Aborted;
  }
  if (error->domain == WEBKIT_PLUGIN_ERROR && error->code == WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD) {
    return LoadError::Cancelled;  // a media document took the load over and shows it
  }
  return LoadError::Other;
}

// The app's own index page stands for the service while it cannot be reached.
std::string offline_page(Window& window) {
  AppLocalResponse page = window.events.local_request(LINUX_APP_LOCAL_ORIGIN.start_url());
  if (page.status != 200) return "<!doctype html>";
  return std::move(page.body);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const gchar* uri, GError* error,
                        gpointer data) {
  auto* window = static_cast<Window*>(data);
  if (uri == nullptr || window->destroyed) return FALSE;
  return window->recovery->apply(window->recovery->state.failure_action(uri, load_error_of(error)))
             ? TRUE
             : FALSE;
}

void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* window = static_cast<Window*>(data);
  const gchar* uri = webkit_web_view_get_uri(web_view);
  // Substituted content has no response of its own from the network.
  WebKitWebResource* resource = webkit_web_view_get_main_resource(web_view);
  WebKitURIResponse* response =
      resource == nullptr ? nullptr : webkit_web_resource_get_response(resource);
  const bool from_network =
      response != nullptr && webkit_uri_response_get_status_code(response) != 0;
  window->recovery->state.committed(uri == nullptr ? "" : uri, from_network);
  window->recovery->cancel_probe();
  if (from_network) window->recovery->cancel_pending();
  // What the notice said was about the page before.
  window->recovery->dismiss_failure_notice();
}

void on_web_process_terminated(WebKitWebView* web_view, WebKitWebProcessTerminationReason,
                               gpointer data) {
  auto* window = static_cast<Window*>(data);
  if (window->destroyed) return;
  std::string page = window->page_url;
  if (page.empty()) {
    const gchar* active = webkit_web_view_get_uri(web_view);
    if (active != nullptr) page = active;
  }
  const auto step =
      window->recovery->state.web_process_ended(page, std::chrono::steady_clock::now());
  if (step) window->recovery->apply(*step);
}

void on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
  auto* recovery = static_cast<WebViewRecovery*>(data);
  if (recovery->window.destroyed) return;
  if (const auto step = recovery->state.connectivity_changed(available != FALSE,
                                                             std::chrono::steady_clock::now())) {
    recovery->apply(*step);
  }
}

}  // namespace

WebViewRecovery::WebViewRecovery(Window& owner, std::string_view start_url)
    : window(owner), state(LINUX_APP_LOCAL_ORIGIN.origin(), std::string(start_url)) {
  // Connected with the window as data: the window's teardown disconnects them.
  WebKitWebView* web_view = window.web_view.get();
  g_signal_connect(web_view, "load-failed", G_CALLBACK(on_load_failed), &window);
  g_signal_connect(web_view, "load-changed", G_CALLBACK(on_load_changed), &window);
  g_signal_connect(web_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   &window);
  network_handler_ = g_signal_connect(g_network_monitor_get_default(), "network-changed",
                                      G_CALLBACK(on_network_changed), this);
}

WebViewRecovery::~WebViewRecovery() {
  cancel_pending();
  cancel_probe();
  g_signal_handler_disconnect(g_network_monitor_get_default(), network_handler_);
}

void WebViewRecovery::apply(const RecoveryStep& step) {
  cancel_pending();
  WebKitWebView* web_view = window.web_view.get();
  if (step.show_offline_page) {
    // In place of the failed URL: the view neither navigates nor changes origin.
    webkit_web_view_load_alternate_html(web_view, offline_page(window).c_str(), step.url.c_str(),
                                        step.url.c_str());
  }
  pending_url_ = step.url;
  timer_ = g_timeout_add(static_cast<guint>(step.delay.count()), on_due, this);
}

bool WebViewRecovery::apply(const LoadFailureAction& action) {
  using Kind = LoadFailureAction::Kind;
  switch (action.kind) {
    case Kind::EngineDefault:
      return false;
    case Kind::KeepPage:
      if (!action.notice.empty()) {
        notice_ = show_notice(window, action.notice, NoticeTone::Warning);
      }
      return true;
    case Kind::ProbeService:
      probe_service();
      return true;
    case Kind::Recover:
      if (action.step) apply(*action.step);
      return true;
  }
  return false;
}

// A fetch of the start address from the page's own document, in a world of
// our own: it goes through the engine's network stack as the service's
// requests do. Any answer, even an error status, means the service is there.
void WebViewRecovery::probe_service() {
  cancel_probe();
  probe_ = gtk::GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  const std::string body =
      "return fetch(url, {mode: 'no-cors', cache: 'no-store', credentials: 'omit', signal: "
      "AbortSignal.timeout(" +
      std::to_string(PROBE_TIMEOUT.count()) + ")}).then(() => true, () => false);";
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "url", "s", state.start_url().c_str());
  webkit_web_view_call_async_javascript_function(window.web_view.get(), body.c_str(), -1,
                                                 g_variant_dict_end(&arguments), PROBE_WORLD,
                                                 nullptr, probe_.get(), on_probed, this);
}

void WebViewRecovery::on_probed(GObject* source, GAsyncResult* result, gpointer data) {
  gtk::GErrorPtr error;
  GError* raw = nullptr;
  auto value = gtk::GObjectPtr<JSCValue>::adopt(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &raw));
  error.reset(raw);
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  auto* self = static_cast<WebViewRecovery*>(data);
  self->probe_ = {};
  if (self->window.destroyed) return;
  // A page that cannot run the probe still shows: keep it.
  const bool answered =
      !value || !jsc_value_is_boolean(value.get()) || jsc_value_to_boolean(value.get()) != FALSE;
  self->apply(self->state.service_probed(answered));
}

void WebViewRecovery::cancel_probe() {
  if (probe_) g_cancellable_cancel(probe_.get());
  probe_ = {};
}

void WebViewRecovery::dismiss_failure_notice() {
  if (notice_ != 0) dismiss_notice(window, notice_);
  notice_ = 0;
}

void WebViewRecovery::cancel_pending() {
  if (timer_ != 0) g_source_remove(timer_);
  timer_ = 0;
}

gboolean WebViewRecovery::on_due(gpointer data) {
  auto* self = static_cast<WebViewRecovery*>(data);
  self->timer_ = 0;
  webkit_web_view_load_uri(self->window.web_view.get(), self->pending_url_.c_str());
  return G_SOURCE_REMOVE;
}

}  // namespace platform::backend
