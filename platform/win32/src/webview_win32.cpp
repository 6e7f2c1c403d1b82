// SPDX-License-Identifier: MIT
// The web view engine on Microsoft Edge WebView2, written against the
// official WebView2 SDK headers. Everything runs on the window's thread; the
// engine's asynchronous creation steps are awaited by running the message
// loop until they complete. Dialogs (where to save a download, a page that
// stopped answering) are shown from the binding's own task window, never
// from inside one of the engine's events.
#include <objbase.h>
#include <commctrl.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <shobjidl.h>
#include <wrl/client.h>
// clang-format off: the SDK's header needs the declarations above first.
#include <WebView2.h>
// clang-format on
#include "webview2_uuids.h"  // generated from WebView2.h: __uuidof for every interface

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <deque>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "engine.h"
#include "engine_profile.h"
#include "network_watch.h"
#include "platform/engine_settings.h"
#include "platform/file_name.h"
#include "platform/diagnostic.h"
#include "platform/invoke_channel.h"
#include "platform/invoke_key.h"
#include "platform/recovery.h"
#include "platform/web_policy.h"
#include "platform/win32_util.h"

namespace platform::win32 {
namespace {

using Microsoft::WRL::ComPtr;

// Text the engine allocated with CoTaskMemAlloc.
class CoText {
 public:
  CoText() = default;
  CoText(const CoText&) = delete;
  CoText& operator=(const CoText&) = delete;
  ~CoText() { CoTaskMemFree(p_); }
  LPWSTR* put() { return &p_; }
  const wchar_t* get() const { return p_; }
  std::string utf8() const { return p_ ? narrow(p_) : std::string(); }

 private:
  LPWSTR p_ = nullptr;
};

LPWSTR co_copy(std::wstring_view text) {
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (copy) {
    CopyMemory(copy, text.data(), text.size() * sizeof(wchar_t));
    copy[text.size()] = L'\0';
  }
  return copy;
}

BOOL to_bool(bool value) { return value ? TRUE : FALSE; }

std::string hresult_text(const char* what, HRESULT hr) {
  return std::string(what) + ": " + error_text(static_cast<DWORD>(hr));
}

// The first failure of several calls made in order (a braced list is
// evaluated left to right).
HRESULT first_failure(std::initializer_list<HRESULT> results) {
  for (const HRESULT hr : results) {
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// IUnknown for an object implementing one COM interface; it deletes itself
// with its last reference.
template <class Interface>
class ComObject : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == __uuidof(IUnknown) || iid == __uuidof(Interface)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

template <class Interface, class Object, class... Args>
ComPtr<Interface> make_com(Args&&... args) {
  ComPtr<Interface> object;
  object.Attach(new Object(std::forward<Args>(args)...));
  return object;
}

// One of the engine's single-method handler interfaces, implemented by a
// function object; the arguments are those of the interface's Invoke.
template <class Interface, class F, class Invoke = decltype(&Interface::Invoke)>
class Handler;
template <class Interface, class F, class... Args>
class Handler<Interface, F, HRESULT (Interface::*)(Args...)> final : public ComObject<Interface> {
 public:
  explicit Handler(F f) : f_(std::move(f)) {}
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return f_(args...); }

 private:
  F f_;
};

template <class Interface, class F>
ComPtr<Interface> make_handler(F f) {
  return make_com<Interface, Handler<Interface, F>>(std::move(f));
}

// When a wait is given up: either flag became true.
struct Abandon {
  const bool* first = nullptr;
  const bool* second = nullptr;
  bool now() const { return (first && *first) || (second && *second); }
};

// Runs the message loop until `done`. False when `abandon` became true first,
// or when the loop was told to quit (the quit is posted again for the outer loop).
bool pump_until(const bool& done, Abandon abandon) {
  MSG msg{};
  while (!done) {
    if (abandon.now()) return false;
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return false;
    }
    if (got == -1) return false;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return true;
}

// What an asynchronous engine call completed with.
template <class Value>
struct Completed {
  HRESULT hr = E_FAIL;
  Value value{};
};

// Starts an asynchronous engine call with a completion handler of interface
// `Handler` (called with an HRESULT and one value) and waits for it. Nothing
// when the wait was abandoned; a completion that comes later is dropped.
// `Value` is what is kept of the handler's value: a ComPtr, or std::monostate.
template <class HandlerInterface, class Value, class Start>
std::optional<Completed<Value>> await(Start start, Abandon abandon) {
  struct State {
    bool done = false;
    Completed<Value> result;
  };
  auto state = std::make_shared<State>();
  auto handler = make_handler<HandlerInterface>([state](HRESULT hr, auto value) {
    state->result.hr = hr;
    if constexpr (!std::is_same_v<Value, std::monostate>) state->result.value = value;
    state->done = true;
    return S_OK;
  });
  const HRESULT started = start(handler.Get());
  if (FAILED(started)) return Completed<Value>{started, {}};
  if (!pump_until(state->done, abandon)) return std::nullopt;
  return state->result;
}

// The environment options of every web view.
class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions> {
 public:
  explicit EnvironmentOptions(std::wstring language) : language_(std::move(language)) {}

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return copy_out(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    arguments_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
    return copy_out(language_, value);
  }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    language_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return copy_out(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    target_version_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override {
    return S_OK;
  }

 private:
  static HRESULT copy_out(const std::wstring& text, LPWSTR* value) {
    if (!value) return E_POINTER;
    *value = co_copy(text);
    return *value ? S_OK : E_OUTOFMEMORY;
  }

  std::wstring arguments_ = widen(BROWSER_ARGUMENTS);
  std::wstring language_;
  std::wstring target_version_ = widen(TARGET_BROWSER_VERSION);
};

// A web message the channel may take: sent by the top-level document (its
// URL is `page`) and a string. The core reads it only after looking at its
// length and first characters (invoke_intake.h): nothing is copied before.
std::optional<InvokePost> channel_message(ICoreWebView2* sender,
                                          ICoreWebView2WebMessageReceivedEventArgs* args,
                                          std::string& page) {
  CoText source;
  CoText top_level;
  if (FAILED(args->get_Source(source.put())) || FAILED(sender->get_Source(top_level.put())) ||
      !source.get() || !top_level.get() || std::wcscmp(source.get(), top_level.get()) != 0) {
    return std::nullopt;
  }
  auto body = std::make_shared<CoText>();
  if (FAILED(args->TryGetWebMessageAsString(body->put())) || !body->get()) return std::nullopt;
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  const auto* units = reinterpret_cast<const char16_t*>(body->get());
  const std::u16string_view text(
      units, wcsnlen(body->get(), INVOKE_KEY_LENGTH + MAX_INVOKE_MESSAGE_BYTES + 1));
  InvokePost post;
  post.length = text.size();
  // The key's alphabet is ASCII: any other unit spoils the comparison.
  for (char16_t unit : text.substr(0, INVOKE_KEY_LENGTH)) {
    post.head.push_back(unit < 0x80 ? static_cast<char>(unit) : '\0');
  }
  post.read = [body, text]() -> std::optional<std::string> {
    if (!utf8_length_within(text.substr(std::min(text.size(), INVOKE_KEY_LENGTH)),
                            MAX_INVOKE_MESSAGE_BYTES)) {
      return std::nullopt;
    }
    return body->utf8();
  };
  page = source.utf8();
  return post;
}

// What a top-level navigation turned into besides a document.
enum class Became : std::uint8_t { Document, Download, HandedOff };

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

// A window of the system's dialog class.
bool is_dialog_window(HWND window) {
  wchar_t name[16] = {};
  return GetClassNameW(window, name, 16) > 0 && std::wstring_view(name) == L"#32770";
}

// The file name part of a path the engine proposes.
std::string file_name_of(std::wstring_view path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return narrow(slash == std::wstring_view::npos ? path : path.substr(slash + 1));
}

// What the NavigateToString of the connecting page starts as: the runtime
// gives its document the origin about:blank and reports that address.
constexpr std::string_view CONNECTING_PAGE_URI = "about:blank";

// The engine's timers and the network watch post to a message-only window of their own.
constexpr UINT_PTR RETRY_TIMER = 1;
constexpr UINT_PTR RECREATE_TIMER = 2;
constexpr UINT_PTR HANG_TIMER = 3;
constexpr UINT_PTR DIALOG_WATCH_TIMER = 4;  // while a dialog is open: is the window closing?
constexpr UINT MSG_NETWORK_CHANGED = WM_APP + 1;
constexpr UINT MSG_DIALOGS = WM_APP + 2;  // show the dialogs that wait
constexpr wchar_t TASK_WINDOW_CLASS[] = L"platform.webview-tasks";
constexpr int WAIT_BUTTON = 100;
constexpr int RELOAD_BUTTON = 101;
constexpr std::size_t MAX_RECENT_NAVIGATIONS = 16;

class WebView2Engine final : public Engine {
 public:
  explicit WebView2Engine(const EngineOptions& options)
      : options_(options),
        recovery_(options.local_origin->origin(), std::string(options.start_url)) {}

  ~WebView2Engine() override {
    *gone_ = true;
    network_.reset();
    if (tasks_) DestroyWindow(tasks_);
    if (save_) {
      save_->args->put_Cancel(TRUE);
      save_->deferral->Complete();
    }
    if (controller_) controller_->Close();
  }

  // False when creation was abandoned.
  Result<bool> create() {
    if (auto made = make_task_window(); !made) return made;
    network_ = std::make_unique<NetworkWatch>(tasks_, MSG_NETWORK_CHANGED);
    return create_web_view(options_.start_url);
  }

  void resize(const RECT& client) override {
    if (controller_) controller_->put_Bounds(client);
  }
  void parent_moved() override {
    if (controller_) controller_->NotifyParentWindowPositionChanged();
  }
  void focus() override {
    if (controller_ && !creating_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
  Result<void> evaluate_script(std::string_view source) override {
    if (!webview_ || creating_) return fail("the web view is being recreated");
    auto ignore_result = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
        [](HRESULT, LPCWSTR) { return S_OK; });
    const HRESULT hr = webview_->ExecuteScript(widen(source).c_str(), ignore_result.Get());
    if (FAILED(hr)) return fail(hresult_text("failed to run a script", hr));
    return {};
  }

 private:
  // A download that waits for the user's answer.
  struct SaveRequest {
    ComPtr<ICoreWebView2DownloadStartingEventArgs> args;
    ComPtr<ICoreWebView2Deferral> deferral;
    std::string name;
  };
  // A navigation that started lately, for the download it may turn into.
  struct Started {
    std::string uri;
    bool top_level = false;
    bool user_initiated = false;
  };
  struct Navigation {
    std::string uri;  // the last hop of a redirect chain
    Became became = Became::Document;
  };

  Result<bool> make_task_window() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof(existing);
    if (!GetClassInfoExW(instance, TASK_WINDOW_CLASS, &existing)) {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof(wc);
      wc.lpfnWndProc = task_proc;
      wc.hInstance = instance;
      wc.lpszClassName = TASK_WINDOW_CLASS;
      if (!RegisterClassExW(&wc))
        return fail("failed to register a window class: " + last_error_text());
    }
    tasks_ = CreateWindowExW(0, TASK_WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             instance, nullptr);
    if (!tasks_) return fail("failed to create a window: " + last_error_text());
    SetWindowLongPtrW(tasks_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return true;
  }

  static LRESULT CALLBACK task_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<WebView2Engine*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
    if (message == WM_TIMER) {
      if (wparam == DIALOG_WATCH_TIMER) {
        self->watch_dialog();
        return 0;
      }
      KillTimer(hwnd, wparam);
      // The web view is being made: it loads the page itself once it is done.
      if (self->creating_ && wparam != RECREATE_TIMER) return 0;
      if (wparam == RETRY_TIMER) self->retry_due();
      if (wparam == RECREATE_TIMER) self->recreate();
      if (wparam == HANG_TIMER) self->hang_check();
      return 0;
    }
    if (message == MSG_NETWORK_CHANGED) {
      if (auto step = self->recovery_.connectivity_changed(true, std::chrono::steady_clock::now())) {
        self->apply(*step);
      }
      return 0;
    }
    if (message == MSG_DIALOGS) {
      self->run_dialogs();
      return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }

  // ---- recovery ----

  void apply(const RecoveryStep& step) {
    // While the web view is made, nothing is asked of it: the new web view
    // loads the address recovery retries as its first page.
    if (creating_ || !webview_) return;
    KillTimer(tasks_, RETRY_TIMER);
    if (step.show_offline_page) show_connecting_page();
    pending_url_ = step.url;
    const auto delay = std::max<long long>(step.delay.count(), USER_TIMER_MINIMUM);
    SetTimer(tasks_, RETRY_TIMER, static_cast<UINT>(delay), nullptr);
  }

  void retry_due() {
    if (webview_) webview_->Navigate(widen(pending_url_).c_str());
  }

  // The app's own index page, as a document of no origin of ours: it stands in
  // for the failed page without navigating to the app-local origin.
  void show_connecting_page() {
    AppLocalResponse page = options_.events->local_request(options_.local_origin->start_url());
    if (page.status != 200) page.body = "<!doctype html>";
    if (SUCCEEDED(webview_->NavigateToString(widen(page.body).c_str()))) ++connecting_requests_;
  }

  // NavigationStarting of the main frame. The runtime gives no navigation id
  // back from NavigateToString; it starts that navigation as about:blank,
  // user-initiated as every navigation of the API, and the first such start
  // after the call takes its id. Everything else is the allow-list's.
  bool navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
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

  void remember_start(Started started) {
    recent_.push_back(std::move(started));
    if (recent_.size() > MAX_RECENT_NAVIGATIONS) recent_.pop_front();
  }

  bool is_connecting(UINT64 id) const {
    return std::ranges::find(connecting_navigations_, id) != connecting_navigations_.end();
  }

  // ContentLoading: a new top-level document, whatever it is (a page, an
  // error page, the connecting page): what the core kept for the one before
  // goes with it. The engine reports it before the document's scripts run.
  void content_loading(ICoreWebView2ContentLoadingEventArgs* args) {
    UINT64 id = 0;
    args->get_NavigationId(&id);
    connecting_shown_ = is_connecting(id);
    options_.events->document_changed();
  }

  void navigation_completed(ICoreWebView2* sender,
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

  // ---- hand-offs and downloads ----

  // LaunchingExternalUriScheme comes between a navigation's start and its
  // end; the navigation to that address becomes a hand-off, always refused.
  HRESULT launching_external(ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) {
    CoText uri;
    if (SUCCEEDED(args->get_Uri(uri.put()))) {
      const std::string target = uri.utf8();
      for (auto& [id, navigation] : navigations_) {
        if (navigation.uri == target) navigation.became = Became::HandedOff;
      }
    }
    return args->put_Cancel(TRUE);
  }

  HRESULT download_starting(ICoreWebView2DownloadStartingEventArgs* args) {
    ComPtr<ICoreWebView2DownloadOperation> operation;
    CoText uri;
    if (FAILED(args->get_DownloadOperation(&operation)) || !operation ||
        FAILED(operation->get_Uri(uri.put())) || !uri.get()) {
      return args->put_Cancel(TRUE);
    }
    const std::string url = uri.utf8();
    for (auto& [id, navigation] : navigations_) {
      if (navigation.uri == url) navigation.became = Became::Download;
    }
    // The runtime may end the navigation before it reports the download, so
    // the facts come from the navigations that started lately.
    DownloadFacts facts{.url = url, .top_document_url = page_url_, .user_gesture = false, .fetch_dest = std::nullopt};
    for (const Started& started : recent_) {
      if (started.uri != url) continue;
      facts.user_gesture = facts.user_gesture || started.user_initiated;
      if (started.top_level) facts.fetch_dest = "document";
    }
    if (creating_ || downloads_.request(facts) != DownloadDecision::Ask) {
      note_refused_download();
      return args->put_Cancel(TRUE);
    }
    CoText path;
    args->get_ResultFilePath(path.put());
    ComPtr<ICoreWebView2Deferral> deferral;
    HRESULT hr = args->put_Handled(TRUE);
    if (SUCCEEDED(hr)) hr = args->GetDeferral(&deferral);
    if (FAILED(hr) || !deferral) {
      downloads_.dialog_closed();
      return args->put_Cancel(TRUE);
    }
    save_ = SaveRequest{args, std::move(deferral),
                        safe_file_name(file_name_of(path.get() ? path.get() : L""))};
    PostMessageW(tasks_, MSG_DIALOGS, 0, 0);
    return S_OK;
  }

  // One line for the first refusal, then one each time the count doubles: a
  // page that asks without end cannot flood the diagnostics.
  void note_refused_download() {
    const std::uint64_t refused = downloads_.refused();
    if (refused == 0 || (refused & (refused - 1)) != 0) return;
    diagnostic("platform: refused a download (" + std::to_string(refused) + " so far)");
  }

  // ---- dialogs: one at a time, from the task window ----

  void run_dialogs() {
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
      downloads_.dialog_closed();
    }
    if (hang_ask_) {
      hang_ask_ = false;
      ask_about_hung_page();
    }
  }

  // While a dialog runs its own loop, closing the window waits (the window
  // is busy) and this closes the dialog; the close request is passed on
  // once the dialog is gone.
  void begin_dialog() {
    dialog_open_ = true;
    if (options_.busy) *options_.busy = true;
    SetTimer(tasks_, DIALOG_WATCH_TIMER, 100, nullptr);
  }
  void end_dialog() {
    dialog_open_ = false;
    KillTimer(tasks_, DIALOG_WATCH_TIMER);
    if (options_.busy) *options_.busy = false;
    if (closing()) {
      PostMessageW(options_.parent, WM_CLOSE, 0, 0);
    } else {
      PostMessageW(tasks_, MSG_DIALOGS, 0, 0);  // the next one that waits
    }
  }
  bool closing() const { return options_.abandon && *options_.abandon; }

  void watch_dialog() {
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
    if (hang_dialog_) PostMessageW(hang_dialog_, TDM_CLICK_BUTTON, WAIT_BUTTON, 0);
  }

  // The save dialog; nothing when the user cancels or the window closes.
  std::optional<std::wstring> ask_where_to_save(const std::string& name) {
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
    PWSTR folder = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &folder)) && folder) {
      ComPtr<IShellItem> item;
      if (SUCCEEDED(SHCreateItemFromParsingName(folder, nullptr, IID_PPV_ARGS(&item)))) {
        dialog->SetDefaultFolder(item.Get());
      }
    }
    CoTaskMemFree(folder);
    const auto gone = gone_;
    begin_dialog();
    file_dialog_ = dialog;
    const HRESULT shown = dialog->Show(options_.parent);
    if (*gone) return std::nullopt;
    file_dialog_.Reset();
    end_dialog();
    if (FAILED(shown) || closing()) return std::nullopt;
    ComPtr<IShellItem> result;
    PWSTR chosen = nullptr;
    if (FAILED(dialog->GetResult(&result)) || !result ||
        FAILED(result->GetDisplayName(SIGDN_FILESYSPATH, &chosen)) || !chosen) {
      return std::nullopt;
    }
    std::wstring path(chosen);
    CoTaskMemFree(chosen);
    return path;
  }

  // ---- a page that stopped answering ----

  void hang_action(HangWatch::Action action) {
    switch (action) {
      case HangWatch::Action::None:
        break;
      case HangWatch::Action::Ask:
        hang_ask_ = true;
        PostMessageW(tasks_, MSG_DIALOGS, 0, 0);
        break;
      case HangWatch::Action::Dismiss:
        hang_ask_ = false;
        hang_answered_ = true;
        if (hang_dialog_) PostMessageW(hang_dialog_, TDM_CLICK_BUTTON, WAIT_BUTTON, 0);
        break;
    }
    schedule_hang_check();
  }

  void schedule_hang_check() {
    KillTimer(tasks_, HANG_TIMER);
    const auto next = hang_.next_check();
    if (!next) return;
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
        *next - std::chrono::steady_clock::now());
    SetTimer(tasks_, HANG_TIMER,
             static_cast<UINT>(std::max<long long>(wait.count(), USER_TIMER_MINIMUM)), nullptr);
  }

  void hang_check() { hang_action(hang_.check(std::chrono::steady_clock::now())); }

  static HRESULT CALLBACK hang_dialog_event(HWND dialog, UINT notification, WPARAM, LPARAM,
                                            LONG_PTR data) {
    auto* self = reinterpret_cast<WebView2Engine*>(data);
    if (notification == TDN_CREATED) self->hang_dialog_ = dialog;
    if (notification == TDN_DESTROYED) self->hang_dialog_ = nullptr;
    return S_OK;
  }

  // Wait or Reload, in a task dialog that names the product. It goes away by
  // itself when the page answers again or the window closes.
  void ask_about_hung_page() {
    if (!hang_.asking()) return;  // answered meanwhile
    using TaskDialogIndirectFn = HRESULT WINAPI(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
    const OwnedModule comctl(LoadLibraryW(L"comctl32.dll"));
    auto* task_dialog = find_function<TaskDialogIndirectFn>(comctl.get(), "TaskDialogIndirect");
    wchar_t product[256] = {};
    GetWindowTextW(options_.parent, product, 256);
    const std::wstring instruction = std::wstring(product) + L" is not responding";
    const TASKDIALOG_BUTTON buttons[] = {{WAIT_BUTTON, L"Wait"}, {RELOAD_BUTTON, L"Reload"}};
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof(config);
    config.hwndParent = options_.parent;
    config.dwFlags = TDF_POSITION_RELATIVE_TO_WINDOW;
    config.pszWindowTitle = product;
    config.pszMainIcon = TD_WARNING_ICON;
    config.pszMainInstruction = instruction.c_str();
    config.pszContent =
        L"The page is busy. Wait for it to answer, or reload it: changes not yet saved on the "
        L"page are lost.";
    config.cButtons = 2;
    config.pButtons = buttons;
    config.nDefaultButton = WAIT_BUTTON;
    config.pfCallback = hang_dialog_event;
    config.lpCallbackData = reinterpret_cast<LONG_PTR>(this);
    hang_answered_ = false;
    int button = 0;
    const auto gone = gone_;
    begin_dialog();
    const HRESULT shown = task_dialog ? task_dialog(&config, &button, nullptr, nullptr) : E_NOTIMPL;
    if (*gone) return;
    end_dialog();
    if (closing() || hang_answered_) return;
    const auto now = std::chrono::steady_clock::now();
    if (SUCCEEDED(shown) && button == RELOAD_BUTTON) {
      hang_.reloading();
      schedule_hang_check();
      end_hung_renderer();
      return;
    }
    hang_.keep_waiting(now);  // Wait, or no dialog to ask with
    schedule_hang_check();
  }

  // Ends the main frame's render process; the runtime then reports
  // RENDER_PROCESS_EXITED and recovery loads the page again. The process is
  // the renderer whose frames include this web view's main frame
  // (ICoreWebView2Environment13::GetProcessExtendedInfos). Where the runtime
  // cannot say, Reload, which "might make it responsive again".
  void end_hung_renderer() {
    ComPtr<ICoreWebView2Environment13> environment13;
    ComPtr<ICoreWebView2_20> webview20;
    UINT32 main_frame = 0;
    if (!environment_ || FAILED(environment_.As(&environment13)) || FAILED(webview_.As(&webview20)) ||
        FAILED(webview20->get_FrameId(&main_frame))) {
      webview_->Reload();
      return;
    }
    auto handler = make_handler<ICoreWebView2GetProcessExtendedInfosCompletedHandler>(
        [this, gone = gone_, main_frame](HRESULT hr,
                                         ICoreWebView2ProcessExtendedInfoCollection* infos) {
          if (*gone) return S_OK;
          const std::optional<INT32> pid = SUCCEEDED(hr) && infos
                                               ? renderer_of(infos, main_frame)
                                               : std::nullopt;
          const OwnedHandle process(
              pid ? OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(*pid)) : nullptr);
          if (!process || !TerminateProcess(process.get(), 1)) {
            if (webview_) webview_->Reload();
          }
          return S_OK;
        });
    if (FAILED(environment13->GetProcessExtendedInfos(handler.Get()))) webview_->Reload();
  }

  static std::optional<INT32> renderer_of(ICoreWebView2ProcessExtendedInfoCollection* infos,
                                          UINT32 frame_id) {
    UINT32 count = 0;
    infos->get_Count(&count);
    for (UINT32 i = 0; i < count; ++i) {
      ComPtr<ICoreWebView2ProcessExtendedInfo> info;
      ComPtr<ICoreWebView2ProcessInfo> process;
      COREWEBVIEW2_PROCESS_KIND kind = COREWEBVIEW2_PROCESS_KIND_BROWSER;
      if (FAILED(infos->GetValueAtIndex(i, &info)) || !info ||
          FAILED(info->get_ProcessInfo(&process)) || !process || FAILED(process->get_Kind(&kind)) ||
          kind != COREWEBVIEW2_PROCESS_KIND_RENDERER) {
        continue;
      }
      ComPtr<ICoreWebView2FrameInfoCollection> frames;
      ComPtr<ICoreWebView2FrameInfoCollectionIterator> it;
      if (FAILED(info->get_AssociatedFrameInfos(&frames)) || !frames ||
          FAILED(frames->GetIterator(&it)) || !it) {
        continue;
      }
      BOOL more = FALSE;
      for (it->get_HasCurrent(&more); more; it->MoveNext(&more)) {
        ComPtr<ICoreWebView2FrameInfo> frame;
        ComPtr<ICoreWebView2FrameInfo2> frame2;
        UINT32 id = 0;
        COREWEBVIEW2_FRAME_KIND frame_kind = COREWEBVIEW2_FRAME_KIND_UNKNOWN;
        if (SUCCEEDED(it->GetCurrent(&frame)) && frame && SUCCEEDED(frame.As(&frame2)) &&
            SUCCEEDED(frame2->get_FrameId(&id)) && SUCCEEDED(frame2->get_FrameKind(&frame_kind)) &&
            id == frame_id && frame_kind == COREWEBVIEW2_FRAME_KIND_MAIN_FRAME) {
          INT32 pid = 0;
          if (SUCCEEDED(process->get_ProcessId(&pid)) && pid > 0) return pid;
        }
      }
    }
    return std::nullopt;
  }

  void process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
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

  // The browser process ended, and with it every web view of the
  // environment, which "moves to the Closed state": the controller is
  // closed and released, then a new environment, controller and web view
  // are made as the first and load the page that was shown.
  void recreate() {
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

  // ---- creation ----

  // False when creation was abandoned. Nothing else asks anything of the web
  // view meanwhile: timers and messages that come in the nested loop wait.
  Result<bool> create_web_view(std::string_view url) {
    const auto gone = gone_;
    creating_ = true;
    auto created = make_web_view(url);
    if (!*gone) creating_ = false;
    return created;
  }

  Result<bool> make_web_view(std::string_view url) {
    const EngineOptions& options = options_;
    const Abandon abandon{gone_.get(), options.abandon};
    // 1. The environment: runtime chosen by the loader, our profile folder and options.
    const auto env_options =
        make_com<ICoreWebView2EnvironmentOptions, EnvironmentOptions>(options.language);
    const std::wstring user_data =
        options.user_data_folder ? options.user_data_folder->wstring() : std::wstring();
    auto environment = await<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                             ComPtr<ICoreWebView2Environment>>(
        [&](ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
          return options.create_environment(
              nullptr, user_data.empty() ? nullptr : user_data.c_str(), env_options.Get(), handler);
        },
        abandon);
    if (!environment) return false;
    if (FAILED(environment->hr) || !environment->value) {
      return fail(hresult_text("failed to create the web view environment",
                               FAILED(environment->hr) ? environment->hr : E_POINTER));
    }
    environment_ = std::move(environment->value);

    // 2. The controller in the window, and its web view.
    auto controller = await<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                            ComPtr<ICoreWebView2Controller>>(
        [&](ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
          return environment_->CreateCoreWebView2Controller(options.parent, handler);
        },
        abandon);
    if (!controller) return false;
    if (FAILED(controller->hr) || !controller->value) {
      return fail(hresult_text("failed to create the web view controller",
                               FAILED(controller->hr) ? controller->hr : E_POINTER));
    }
    controller_ = std::move(controller->value);
    HRESULT hr = controller_->get_CoreWebView2(&webview_);
    if (FAILED(hr) || !webview_) {
      return fail(hresult_text("failed to get the web view", FAILED(hr) ? hr : E_POINTER));
    }

    if (auto applied = apply_settings(*options.spec); !applied) {
      return std::unexpected(applied.error());
    }
    auto added = add_scripts(*options.spec, abandon);
    if (!added || !*added) return added;
    if (auto attached = add_handlers(options); !attached) return std::unexpected(attached.error());

    hr = controller_->put_IsVisible(TRUE);
    if (SUCCEEDED(hr)) hr = webview_->Navigate(widen(url).c_str());
    if (FAILED(hr)) return fail(hresult_text("failed to start loading the page", hr));
    return true;
  }

  // Every row of the settings table, as this engine has it.
  Result<void> apply_settings(const WindowSpec& spec) {
    ComPtr<ICoreWebView2Settings> settings;
    HRESULT hr = webview_->get_Settings(&settings);
    if (FAILED(hr) || !settings) {
      return fail(
          hresult_text("failed to apply the web view settings", FAILED(hr) ? hr : E_POINTER));
    }
    // Settings of later runtimes are applied where the installed runtime has them.
    ComPtr<ICoreWebView2Settings3> settings3;
    ComPtr<ICoreWebView2Settings4> settings4;
    ComPtr<ICoreWebView2Settings5> settings5;
    ComPtr<ICoreWebView2Settings6> settings6;
    ComPtr<ICoreWebView2Settings9> settings9;
    ComPtr<ICoreWebView2Controller4> controller4;
    settings.As(&settings3);
    settings.As(&settings4);
    settings.As(&settings5);
    settings.As(&settings6);
    settings.As(&settings9);
    controller_.As(&controller4);
    for (const EngineSettingRow& row : ENGINE_SETTINGS) {
      const BOOL on = to_bool(row.on);
      switch (row.setting) {
        case EngineSetting::StatusBar:
          hr = settings->put_IsStatusBarEnabled(on);
          break;
        case EngineSetting::DevTools:
          hr = settings->put_AreDevToolsEnabled(on);
          break;
        case EngineSetting::ZoomControl:
          hr = settings->put_IsZoomControlEnabled(on);
          break;
        case EngineSetting::Scripts:
          hr = settings->put_IsScriptEnabled(on);
          break;
        case EngineSetting::DefaultContextMenus:
          hr = settings->put_AreDefaultContextMenusEnabled(on);
          break;
        case EngineSetting::WebMessages:
          hr = settings->put_IsWebMessageEnabled(on);
          break;
        case EngineSetting::BrowserAcceleratorKeys:
          // On is the runtime's default: written only to turn them off.
          if (!row.on && settings3) settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
          break;
        case EngineSetting::GeneralAutofill:
          if (settings4) settings4->put_IsGeneralAutofillEnabled(on);
          break;
        case EngineSetting::PinchZoom:
          if (settings5) settings5->put_IsPinchZoomEnabled(on);
          break;
        case EngineSetting::SwipeNavigation:
          if (settings6) settings6->put_IsSwipeNavigationEnabled(on);
          break;
        case EngineSetting::NonClientRegionSupport:
          if (settings9) settings9->put_IsNonClientRegionSupportEnabled(on);
          break;
        case EngineSetting::ExternalDrop:
          if (controller4) controller4->put_AllowExternalDrop(on);
          break;
        case EngineSetting::AutoplayWithoutGesture:
          break;  // a browser argument of the environment (BROWSER_ARGUMENTS)
      }
      if (FAILED(hr)) return fail(hresult_text("failed to apply the web view settings", hr));
    }
    if (spec.user_agent) {
      ComPtr<ICoreWebView2Settings2> settings2;
      if (FAILED(settings.As(&settings2))) {
        return fail("the installed WebView2 runtime cannot set a user agent");
      }
      hr = settings2->put_UserAgent(widen(*spec.user_agent).c_str());
      if (FAILED(hr)) return fail(hresult_text("failed to set the user agent", hr));
    }
    return {};
  }

  // In order, each in place before the first navigation starts. The engine
  // runs these scripts in every frame, so main-frame scripts guard themselves.
  Result<bool> add_scripts(const WindowSpec& spec, Abandon abandon) {
    for (const InitScript& script : spec.init_scripts) {
      const std::wstring source = widen(
          script.frames == ScriptFrames::MainOnly ? main_frame_only(script.source) : script.source);
      auto added =
          await<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, std::monostate>(
              [&](ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
                return webview_->AddScriptToExecuteOnDocumentCreated(source.c_str(), handler);
              },
              abandon);
      if (!added) return false;
      if (FAILED(added->hr)) {
        return fail(hresult_text("failed to add an initialization script", added->hr));
      }
    }
    return true;
  }

  // The app-local origin, for requests of every source: with the old call
  // the runtime raises the event "only for the main frame and its
  // same-origin iframes", and other requests would go to the network.
  HRESULT add_local_filter(const AppLocalOrigin& local) {
    const std::wstring filter = widen(local.origin()) + L"/*";
    if (ComPtr<ICoreWebView2_22> webview22; SUCCEEDED(webview_.As(&webview22))) {
      return webview22->AddWebResourceRequestedFilterWithRequestSourceKinds(
          filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
          COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
    }
    return webview_->AddWebResourceRequestedFilter(filter.c_str(),
                                                   COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  }

  Result<void> add_handlers(const EngineOptions& options) {
    WebViewEvents* events = options.events;
    const AppLocalOrigin& local_origin = *options.local_origin;
    EventRegistrationToken token{};

    // Downloads ask the user where to save them; a runtime that cannot say
    // when one starts would save them without asking.
    ComPtr<ICoreWebView2_4> webview4;
    if (FAILED(webview_.As(&webview4))) {
      return fail("the installed WebView2 runtime cannot ask where downloads go");
    }

    // Top-level navigations and each redirect hop: exactly as the core decides.
    auto navigation = make_handler<ICoreWebView2NavigationStartingEventHandler>(
        [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
          return args->put_Cancel(to_bool(!navigation_starting(args)));
        });
    auto content = make_handler<ICoreWebView2ContentLoadingEventHandler>(
        [this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs* args) {
          content_loading(args);
          return S_OK;
        });
    auto completed = make_handler<ICoreWebView2NavigationCompletedEventHandler>(
        [this](ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args) {
          navigation_completed(sender, args);
          return S_OK;
        });
    auto process = make_handler<ICoreWebView2ProcessFailedEventHandler>(
        [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
          process_failed(args);
          return S_OK;
        });
    // Frames load pages of any host, but nothing goes to another program.
    auto frame_navigation = make_handler<ICoreWebView2NavigationStartingEventHandler>(
        [this, local = options.local_origin](ICoreWebView2*,
                                              ICoreWebView2NavigationStartingEventArgs* args) {
          CoText uri;
          BOOL user = FALSE;
          const bool allowed =
              SUCCEEDED(args->get_Uri(uri.put())) && frame_may_load(uri.utf8(), *local);
          if (allowed && SUCCEEDED(args->get_IsUserInitiated(&user)) && user) {
            remember_start({uri.utf8(), false, true});
          }
          return args->put_Cancel(to_bool(!allowed));
        });
    // Handled without a window: nothing opens and window.open returns null.
    auto new_window = make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
        [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
          return args->put_Handled(TRUE);
        });
    auto download = make_handler<ICoreWebView2DownloadStartingEventHandler>(
        [this](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
          return download_starting(args);
        });
    auto external = make_handler<ICoreWebView2LaunchingExternalUriSchemeEventHandler>(
        [this](ICoreWebView2*, ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) {
          return launching_external(args);
        });

    // The app-local origin, answered by the core without touching network or disk.
    ComPtr<ICoreWebView2Environment> environment = environment_;
    auto local = make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
        [events, environment](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
          ComPtr<ICoreWebView2WebResourceRequest> request;
          CoText uri;
          HRESULT hr = args->get_Request(&request);
          if (SUCCEEDED(hr) && request) hr = request->get_Uri(uri.put());
          if (FAILED(hr) || !request) return S_OK;
          const AppLocalResponse answer = events->local_request(uri.utf8());
          ComPtr<IStream> body;
          body.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()),
                                        static_cast<UINT>(answer.body.size())));
          ComPtr<ICoreWebView2WebResourceResponse> response;
          hr = environment->CreateWebResourceResponse(
              body.Get(), answer.status, widen(reason_phrase(answer.status)).c_str(),
              widen(response_headers(answer.headers)).c_str(), &response);
          if (FAILED(hr)) return hr;
          return args->put_Response(response.Get());
        });

    // The invoke channel: messages of the top-level document only, and never
    // of the connecting page, which stands for no page of the service.
    auto message = make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
        [this, events](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
          std::string page;
          if (connecting_shown_) return S_OK;
          if (auto post = channel_message(sender, args, page))
            events->invoke_message(std::move(*post), page);
          return S_OK;
        });

    HRESULT hr = first_failure({
        webview_->add_NavigationStarting(navigation.Get(), &token),
        webview_->add_ContentLoading(content.Get(), &token),
        webview_->add_NavigationCompleted(completed.Get(), &token),
        webview_->add_ProcessFailed(process.Get(), &token),
        webview_->add_FrameNavigationStarting(frame_navigation.Get(), &token),
        webview_->add_NewWindowRequested(new_window.Get(), &token),
        add_local_filter(local_origin),
        webview_->add_WebResourceRequested(local.Get(), &token),
        webview_->add_WebMessageReceived(message.Get(), &token),
        webview4->add_DownloadStarting(download.Get(), &token),
    });
    // Links to other programs' schemes (mailto:, custom ones) never leave the engine.
    if (ComPtr<ICoreWebView2_18> webview18; SUCCEEDED(hr) && SUCCEEDED(webview_.As(&webview18))) {
      hr = webview18->add_LaunchingExternalUriScheme(external.Get(), &token);
    }
    if (FAILED(hr)) return fail(hresult_text("failed to attach the web view's handlers", hr));
    return {};
  }

  EngineOptions options_;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> webview_;

  HWND tasks_ = nullptr;
  std::unique_ptr<NetworkWatch> network_;
  // Set by the destructor: the window may go while a nested loop waits.
  std::shared_ptr<bool> gone_ = std::make_shared<bool>(false);
  bool creating_ = false;  // the web view is being made: nothing is asked of it

  Recovery recovery_;
  Backoff recreate_backoff_;
  std::string page_url_;                      // of the last page shown
  std::string pending_url_;                   // loaded when the retry timer is due
  std::map<UINT64, Navigation> navigations_;  // allowed and not yet completed
  std::deque<Started> recent_;                // for the downloads they turn into
  unsigned connecting_requests_ = 0;          // NavigateToString calls not started yet
  std::vector<UINT64> connecting_navigations_;
  bool connecting_shown_ = false;

  DownloadGate downloads_;
  std::optional<SaveRequest> save_;  // waits for the save dialog
  HangWatch hang_{HangReports::Repeated};
  bool hang_ask_ = false;       // the hang dialog waits to be shown
  bool hang_answered_ = false;  // the page answered while the dialog was open
  bool dialog_open_ = false;
  ComPtr<IFileDialog> file_dialog_;
  HWND hang_dialog_ = nullptr;
};

}  // namespace

Result<std::unique_ptr<Engine>> create_engine(const EngineOptions& options) {
  auto engine = std::make_unique<WebView2Engine>(options);
  auto created = engine->create();
  if (!created) return std::unexpected(created.error());
  if (!*created) return nullptr;
  return engine;
}

}  // namespace platform::win32
