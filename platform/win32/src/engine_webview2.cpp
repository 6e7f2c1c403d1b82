// SPDX-License-Identifier: MIT
// The web view engine on Microsoft Edge WebView2, written against the
// official WebView2 SDK headers. Everything runs on the window's thread; the
// engine's asynchronous creation steps are awaited by running the message
// loop until they complete.
#include <objbase.h>
#include <shlwapi.h>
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
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "engine.h"
#include "engine_profile.h"
#include "network_watch.h"
#include "platform/invoke_channel.h"
#include "platform/invoke_key.h"
#include "platform/recovery.h"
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

// What recovery makes of a failed main-frame load.
LoadError load_error_of(COREWEBVIEW2_WEB_ERROR_STATUS status) {
  switch (status) {
    case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
      return LoadError::NameNotResolved;
    case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
      return LoadError::ConnectionFailed;
    case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
      return LoadError::TimedOut;
    case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
      return LoadError::Unreachable;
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

// Schemes of documents that come from the network; the connecting page's
// document (given as text) has none of them.
bool from_network_scheme(std::string_view uri) {
  auto parsed = url::parse(uri);
  return !parsed || parsed->scheme() == "https" || parsed->scheme() == "http";
}

// The engine's timers and the network watch post to a message-only window of their own.
constexpr UINT_PTR RETRY_TIMER = 1;
constexpr UINT_PTR RECREATE_TIMER = 2;
constexpr UINT MSG_NETWORK_CHANGED = WM_APP + 1;
constexpr wchar_t TASK_WINDOW_CLASS[] = L"platform.webview-tasks";

class WebView2Engine final : public Engine {
 public:
  explicit WebView2Engine(const EngineOptions& options)
      : options_(options), recovery_(options.local_origin->origin(), std::string(options.start_url)) {}

  ~WebView2Engine() override {
    *gone_ = true;
    network_.reset();
    if (tasks_) DestroyWindow(tasks_);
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
    if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
  Result<void> evaluate_script(std::string_view source) override {
    if (!webview_) return fail("the web view is being recreated");
    auto ignore_result = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
        [](HRESULT, LPCWSTR) { return S_OK; });
    const HRESULT hr = webview_->ExecuteScript(widen(source).c_str(), ignore_result.Get());
    if (FAILED(hr)) return fail(hresult_text("failed to run a script", hr));
    return {};
  }

 private:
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
      KillTimer(hwnd, wparam);
      if (wparam == RETRY_TIMER) self->retry_due();
      if (wparam == RECREATE_TIMER) self->recreate();
      return 0;
    }
    if (message == MSG_NETWORK_CHANGED) {
      if (auto step = self->recovery_.connectivity_changed(true, std::chrono::steady_clock::now())) self->apply(*step);
      return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }

  // ---- recovery ----

  void apply(const RecoveryStep& step) {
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
    if (!webview_) return;
    AppLocalResponse page = options_.events->local_request(options_.local_origin->start_url());
    if (page.status != 200) page.body = "<!doctype html>";
    connecting_requested_ = true;
    if (FAILED(webview_->NavigateToString(widen(page.body).c_str()))) {
      connecting_requested_ = false;
    }
  }

  // NavigationStarting of the main frame: only the connecting page this
  // binding asked for passes by itself; everything else is the allow-list's.
  bool navigation_starting(std::string_view uri, UINT64 id) {
    const bool ours = std::exchange(connecting_requested_, false) && !from_network_scheme(uri);
    if (ours) {
      connecting_navigation_ = id;
      connecting_shown_ = true;
      return true;
    }
    if (!options_.events->navigation_starting(uri)) return false;
    navigations_[id] = std::string(uri);  // the last hop of a redirect chain
    return true;
  }

  void navigation_completed(ICoreWebView2* sender,
                            ICoreWebView2NavigationCompletedEventArgs* args) {
    UINT64 id = 0;
    BOOL success = FALSE;
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    args->get_NavigationId(&id);
    args->get_IsSuccess(&success);
    args->get_WebErrorStatus(&status);
    if (connecting_navigation_ && id == *connecting_navigation_) {
      connecting_navigation_.reset();
      return;
    }
    std::string uri;
    if (auto found = navigations_.find(id); found != navigations_.end()) {
      uri = std::move(found->second);
      navigations_.erase(found);
    }
    int http_status = 0;
    if (ComPtr<ICoreWebView2NavigationCompletedEventArgs2> args2; SUCCEEDED(
            args->QueryInterface(__uuidof(ICoreWebView2NavigationCompletedEventArgs2), &args2))) {
      args2->get_HttpStatusCode(&http_status);
    }
    const LoadError error = load_error_of(status);
    // Another document (a page or the engine's error page) replaced the connecting page.
    if (success || error != LoadError::Cancelled) connecting_shown_ = false;
    // An HTTP error status is the service's own page.
    if (success || http_status >= 400) {
      CoText source;
      sender->get_Source(source.put());
      page_url_ = source.get() ? source.utf8() : uri;
      recovery_.committed(page_url_, true);
      KillTimer(tasks_, RETRY_TIMER);
      return;
    }
    if (uri.empty()) return;
    if (auto step = recovery_.load_failed(uri, error)) {
      apply(*step);
    } else if (error != LoadError::Cancelled) {
      KillTimer(tasks_, RETRY_TIMER);
    }
  }

  void process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
    if (FAILED(args->get_ProcessFailedKind(&kind))) return;
    switch (kind) {
      case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
        connecting_shown_ = false;
        if (auto step = recovery_.web_process_ended(page_url_, std::chrono::steady_clock::now())) {
          apply(*step);
        }
        break;
      case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
        // Not from inside the engine's own event: the environment goes away.
        SetTimer(tasks_, RECREATE_TIMER, USER_TIMER_MINIMUM, nullptr);
        break;
      default:
        break;  // the runtime brings back the processes of frames and helpers itself
    }
  }

  // The browser process ended, and with it every web view of the environment:
  // a new one, made as the first, loads the page that was shown.
  void recreate() {
    if (options_.busy && *options_.busy) {
      SetTimer(tasks_, RECREATE_TIMER, 1000, nullptr);  // after what keeps the window busy
      return;
    }
    KillTimer(tasks_, RETRY_TIMER);
    if (controller_) controller_->Close();
    controller_.Reset();
    webview_.Reset();
    environment_.Reset();
    connecting_requested_ = false;
    connecting_shown_ = false;
    connecting_navigation_.reset();
    navigations_.clear();

    std::string url = recovery_.retrying() ? recovery_.retry_url() : page_url_;
    if (url.empty()) url = options_.start_url;
    const auto gone = gone_;
    if (options_.busy) *options_.busy = true;
    auto created = create_web_view(url);
    if (*gone) return;  // the window went meanwhile, and the engine with it
    if (options_.busy) *options_.busy = false;
    if (created && !*created) {
      if (options_.abandon && *options_.abandon) PostMessageW(options_.parent, WM_CLOSE, 0, 0);
      return;
    }
    if (!created) {
      std::fprintf(stderr, "platform: %s\n", created.error().description.c_str());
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
  }

  // ---- creation ----

  // False when creation was abandoned.
  Result<bool> create_web_view(std::string_view url) {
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

  Result<void> apply_settings(const WindowSpec& spec) {
    const EngineSettings& wanted = ENGINE_SETTINGS;
    ComPtr<ICoreWebView2Settings> settings;
    HRESULT hr = webview_->get_Settings(&settings);
    if (SUCCEEDED(hr) && settings) {
      hr = first_failure({
          settings->put_IsScriptEnabled(to_bool(wanted.scripts)),
          settings->put_IsWebMessageEnabled(to_bool(wanted.web_messages)),
          settings->put_AreDefaultContextMenusEnabled(to_bool(wanted.default_context_menus)),
          settings->put_AreDevToolsEnabled(to_bool(wanted.dev_tools)),
          settings->put_IsStatusBarEnabled(to_bool(wanted.status_bar)),
          settings->put_IsZoomControlEnabled(to_bool(wanted.zoom_control)),
      });
    }
    if (FAILED(hr) || !settings) {
      return fail(
          hresult_text("failed to apply the web view settings", FAILED(hr) ? hr : E_POINTER));
    }
    if (spec.user_agent) {
      ComPtr<ICoreWebView2Settings2> settings2;
      if (FAILED(settings.As(&settings2))) {
        return fail("the installed WebView2 runtime cannot set a user agent");
      }
      hr = settings2->put_UserAgent(widen(*spec.user_agent).c_str());
      if (FAILED(hr)) return fail(hresult_text("failed to set the user agent", hr));
    }
    // Settings of later runtimes, applied where the installed runtime has them.
    if (ComPtr<ICoreWebView2Settings4> settings4; SUCCEEDED(settings.As(&settings4))) {
      settings4->put_IsGeneralAutofillEnabled(to_bool(wanted.general_autofill));
    }
    if (ComPtr<ICoreWebView2Settings5> settings5; SUCCEEDED(settings.As(&settings5))) {
      settings5->put_IsPinchZoomEnabled(to_bool(wanted.pinch_zoom));
    }
    if (ComPtr<ICoreWebView2Settings6> settings6; SUCCEEDED(settings.As(&settings6))) {
      settings6->put_IsSwipeNavigationEnabled(to_bool(wanted.swipe_navigation));
    }
    if (ComPtr<ICoreWebView2Settings9> settings9; SUCCEEDED(settings.As(&settings9))) {
      settings9->put_IsNonClientRegionSupportEnabled(to_bool(wanted.non_client_region_support));
    }
    if (ComPtr<ICoreWebView2Controller4> controller4; SUCCEEDED(controller_.As(&controller4))) {
      controller4->put_AllowExternalDrop(to_bool(wanted.external_drop));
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

  Result<void> add_handlers(const EngineOptions& options) {
    WebViewEvents* events = options.events;
    EventRegistrationToken token{};

    // Top-level navigations and each redirect hop: exactly as the core decides.
    auto navigation = make_handler<ICoreWebView2NavigationStartingEventHandler>(
        [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
          CoText uri;
          UINT64 id = 0;
          const bool allowed = SUCCEEDED(args->get_Uri(uri.put())) &&
                               SUCCEEDED(args->get_NavigationId(&id)) &&
                               navigation_starting(uri.utf8(), id);
          return args->put_Cancel(to_bool(!allowed));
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
        [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
          CoText uri;
          const bool allowed = SUCCEEDED(args->get_Uri(uri.put())) && frame_may_load(uri.utf8());
          return args->put_Cancel(to_bool(!allowed));
        });
    // Handled without a window: nothing opens and window.open returns null.
    auto new_window = make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
        [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
          return args->put_Handled(TRUE);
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

    const std::wstring filter = widen(options.local_origin->origin()) + L"/*";
    HRESULT hr = first_failure({
        webview_->add_NavigationStarting(navigation.Get(), &token),
        webview_->add_NavigationCompleted(completed.Get(), &token),
        webview_->add_ProcessFailed(process.Get(), &token),
        webview_->add_FrameNavigationStarting(frame_navigation.Get(), &token),
        webview_->add_NewWindowRequested(new_window.Get(), &token),
        webview_->AddWebResourceRequestedFilter(filter.c_str(),
                                                COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
        webview_->add_WebResourceRequested(local.Get(), &token),
        webview_->add_WebMessageReceived(message.Get(), &token),
    });
    // Links to other programs' schemes (mailto:, custom ones) never leave the engine.
    if (ComPtr<ICoreWebView2_18> webview18; SUCCEEDED(hr) && SUCCEEDED(webview_.As(&webview18))) {
      auto external = make_handler<ICoreWebView2LaunchingExternalUriSchemeEventHandler>(
          [](ICoreWebView2*, ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) {
            return args->put_Cancel(TRUE);
          });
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
  // Set by the destructor: the window may go while a recreation waits for the engine.
  std::shared_ptr<bool> gone_ = std::make_shared<bool>(false);

  Recovery recovery_;
  Backoff recreate_backoff_;
  std::string page_url_;                       // of the last page shown
  std::string pending_url_;                    // loaded when the retry timer is due
  std::map<UINT64, std::string> navigations_;  // allowed and not yet completed
  bool connecting_requested_ = false;          // NavigateToString called, not started yet
  std::optional<UINT64> connecting_navigation_;
  bool connecting_shown_ = false;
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
